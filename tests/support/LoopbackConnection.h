// One client connection to a loopback server from a chosen loopback address
// (127.0.0.1, 127.0.0.2, ...), for tests that hold connections open, send
// requests in pieces or read several responses from one connection.
#pragma once

#include <string>

namespace testsupport {

class LoopbackConnection {
 public:
  // Connects from `from` to 127.0.0.1:port; throws std::runtime_error when
  // it cannot. Each read waits at most `waitMs`.
  LoopbackConnection(int port, const char* from, int waitMs = 30000);
  ~LoopbackConnection();
  LoopbackConnection(const LoopbackConnection&) = delete;
  LoopbackConnection& operator=(const LoopbackConnection&) = delete;

  int fd() const { return fd_; }
  // Whether all of `bytes` went out.
  bool Send(const std::string& bytes) const;
  // Shuts down the sending side.
  void EndSending() const;

  // The status of the next response, once it has arrived whole (its
  // Content-Length): 0 when the connection closes or stays silent first.
  int ReadResponse();

  // Whether the head of the next response arrives, leaving it unread.
  bool AwaitHead();

  // Whether the server closes the connection, reading past anything it
  // still sends.
  bool ClosedByServer();

  // The bytes received and not yet taken by ReadResponse.
  const std::string& unread() const { return received_; }

 private:
  bool ReadMore();

  const int fd_;
  const int waitMs_;
  std::string received_;
  bool closed_ = false;
};

}  // namespace testsupport
