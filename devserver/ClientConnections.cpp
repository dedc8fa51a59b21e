// Per-client connection counts.
#include "devserver/ClientConnections.h"

namespace devserver {

ClientConnections::ClientConnections(std::size_t perClient) : perClient_(perClient) {}

bool ClientConnections::Enter(const std::string& client) {
  std::lock_guard<std::mutex> guard(mutex_);
  std::size_t& held = held_[client];
  if (held >= perClient_) {
    // operator[] has just made this entry. A refused client can have a count of 0 only when the
    // bound is 0, and held_ keeps no zero counts.
    if (held == 0) held_.erase(client);
    return false;
  }
  ++held;
  return true;
}

void ClientConnections::Leave(const std::string& client) {
  std::lock_guard<std::mutex> guard(mutex_);
  const auto found = held_.find(client);
  // The count is lowered only for a client that was found.
  if (found != held_.end() && --found->second == 0) held_.erase(found);
}

}  // namespace devserver
