// Closes the server's connections on a thread of its own, gently: the
// server's side is shut down at once, and what the client still sends is
// read and dropped until it closes or a short linger ends. Closing with
// unread bytes would reset the connection (RFC 1122, 4.2.2.13) and could
// take the last answer with it (RFC 9112, 9.6); lingering here costs the
// workers no time.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace devserver {

class LingeringCloser {
 public:
  explicit LingeringCloser(std::chrono::milliseconds linger);
  // Closes every socket still lingering.
  ~LingeringCloser();
  LingeringCloser(const LingeringCloser&) = delete;
  LingeringCloser& operator=(const LingeringCloser&) = delete;

  // Takes `sock` and closes it within the linger time. Never waits.
  void Close(socket_t sock);

 private:
  struct Lingering {
    socket_t sock;
    std::chrono::steady_clock::time_point end;
  };

  void Run();

  const std::chrono::milliseconds linger_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::vector<Lingering> incoming_;
  std::thread thread_;
};

}  // namespace devserver
