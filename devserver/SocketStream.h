// A cpp-httplib stream over one accepted socket. The bytes the client sends
// are gathered here, and cpp-httplib reads only those of the one request
// that the server has framed itself; writes wait at most their timeout.
// Waits give up as soon as the server stops listening or sheds the
// connection.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace devserver {

class SocketStream : public httplib::Stream {
 public:
  // `listening` is the server's socket, INVALID_SOCKET once it stops;
  // `shed` is set when the server gives the connection's place away.
  SocketStream(socket_t sock, const std::atomic<socket_t>& listening, const std::atomic<bool>& shed,
               std::chrono::microseconds writeTimeout);

  enum class Receipt { kBytes, kTimedOut, kClosed, kStopped };
  // Waits until bytes arrive (kBytes, added to Unread), `until` passes, the
  // client closes its side or fails (kClosed), or the server stops or sheds
  // the connection (kStopped).
  Receipt Receive(std::chrono::steady_clock::time_point until);

  // The bytes received and not yet dropped: the request being framed first.
  std::string_view Unread() const { return inbound_; }
  // Lets cpp-httplib read the first `size` unread bytes, one request, and
  // nothing after them.
  void OfferRequest(std::size_t size);
  // Drops the offered request, its bytes that cpp-httplib left unread (a
  // body no handler reads) included.
  void DropRequest();

  bool is_readable() const override { return taken_ < offered_; }
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return sock_; }

 private:
  const socket_t sock_;
  const std::atomic<socket_t>& listening_;
  const std::atomic<bool>& shed_;
  const std::chrono::microseconds writeTimeout_;
  std::string inbound_;
  std::size_t offered_ = 0;  // the request's size in inbound_
  std::size_t taken_ = 0;    // of which cpp-httplib has read this much
};

// Whether `sock` turns ready for `events` (POLLIN, POLLOUT) within `timeout`,
// checking every few milliseconds whether the server still listens and, with
// `shed`, whether the connection is still wanted. A closed or failed
// connection counts as ready: the next call reports it.
bool AwaitSocket(socket_t sock, short events, std::chrono::microseconds timeout,
                 const std::atomic<socket_t>& listening, const std::atomic<bool>* shed = nullptr);

// The numeric address and port of a socket's peer or own end; empty and 0
// when it has none.
void PeerAddress(socket_t sock, std::string* ip, int* port);
void LocalAddress(socket_t sock, std::string* ip, int* port);

}  // namespace devserver
