// A cpp-httplib stream over one accepted socket: reads and writes wait at
// most their timeouts, and give up as soon as the server stops listening.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>

namespace devserver {

class SocketStream : public httplib::Stream {
 public:
  // `listening` is the server's socket, INVALID_SOCKET once it stops.
  SocketStream(socket_t sock, const std::atomic<socket_t>& listening,
               std::chrono::microseconds readTimeout, std::chrono::microseconds writeTimeout);

  // Whether bytes are buffered or arrive within `timeout`.
  bool WaitForBytes(std::chrono::microseconds timeout) const;

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return sock_; }

 private:
  const socket_t sock_;
  const std::atomic<socket_t>& listening_;
  const std::chrono::microseconds readTimeout_;
  const std::chrono::microseconds writeTimeout_;
  // Request heads are read a byte at a time; this spares a call per byte.
  char buffer_[4096];
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

// Whether `sock` turns ready for `events` (POLLIN, POLLOUT) within `timeout`,
// checking every few milliseconds whether the server still listens. A closed
// or failed connection counts as ready: the next call reports it.
bool AwaitSocket(socket_t sock, short events, std::chrono::microseconds timeout,
                 const std::atomic<socket_t>& listening);

// The numeric address and port of a socket's peer or own end; empty and 0
// when it has none.
void PeerAddress(socket_t sock, std::string* ip, int* port);
void LocalAddress(socket_t sock, std::string* ip, int* port);

}  // namespace devserver
