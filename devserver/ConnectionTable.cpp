// The table of open connections and the choice of the one to shed.
#include "devserver/ConnectionTable.h"

#include <algorithm>

namespace devserver {

ConnectionTable::ConnectionTable(std::size_t capacity) : capacity_(capacity) {}

bool ConnectionTable::Enter(Entry* entry) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (held_.size() >= capacity_) {
    // The oldest wait: an idle kept-alive connection or a request that is
    // slowest to arrive. A connection serving a request is never shed.
    Entry* oldest = nullptr;
    for (Entry* held : held_) {
      if (!held->serving && (oldest == nullptr || held->waitingSince < oldest->waitingSince)) {
        oldest = held;
      }
    }
    if (oldest == nullptr) return false;
    oldest->shed = true;
    held_.erase(std::find(held_.begin(), held_.end(), oldest));
  }
  entry->waitingSince = std::chrono::steady_clock::now();
  entry->serving = false;
  held_.push_back(entry);
  return true;
}

bool ConnectionTable::StartServing(Entry* entry) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (entry->shed) return false;
  entry->serving = true;
  return true;
}

void ConnectionTable::StartWaiting(Entry* entry) {
  std::lock_guard<std::mutex> guard(mutex_);
  entry->serving = false;
  entry->waitingSince = std::chrono::steady_clock::now();
}

void ConnectionTable::Leave(Entry* entry) {
  std::lock_guard<std::mutex> guard(mutex_);
  const auto found = std::find(held_.begin(), held_.end(), entry);
  if (found != held_.end()) held_.erase(found);
}

}  // namespace devserver
