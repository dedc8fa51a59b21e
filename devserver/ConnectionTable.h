// The connections the server holds open, with a bound: when it is full, a
// new connection takes the place of the one that has waited longest for its
// next request, so that clients which trickle their requests or leave
// connections idle cannot keep a well-behaved client out.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <vector>

namespace devserver {

class ConnectionTable {
 public:
  // One open connection, owned by the worker that serves it.
  struct Entry {
    // Set when the table has given the connection's place away; its worker
    // closes it as soon as it sees this.
    std::atomic<bool> shed{false};
    // Guarded by the table's mutex.
    std::chrono::steady_clock::time_point waitingSince;
    bool serving = false;
  };

  explicit ConnectionTable(std::size_t capacity);

  // Adds a connection, waiting for its first request. When the table is
  // full, sheds the connection that has waited longest; false, adding
  // nothing, when every connection is serving a request.
  bool Enter(Entry* entry);
  // The connection has its request and serves it: false when it was shed
  // first, and must close.
  bool StartServing(Entry* entry);
  // The connection waits for its next request.
  void StartWaiting(Entry* entry);
  // Removes a connection that Enter added, shed or not.
  void Leave(Entry* entry);

 private:
  const std::size_t capacity_;
  std::mutex mutex_;
  std::vector<Entry*> held_;  // the connections not shed
};

}  // namespace devserver
