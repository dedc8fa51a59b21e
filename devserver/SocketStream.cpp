// Socket reads and writes for cpp-httplib's request handling, with waits in
// slices so that a stopping server never waits on a slow client.
#include "devserver/SocketStream.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace devserver {
namespace {

// Gives the server library a stream over a connected socket. Reads and writes first pass through
// AwaitSocket, which polls in slices of at most 50 ms and gives up once the listening socket is
// marked invalid. Reads go through a buffer, whose unread bytes lie between begin_ and end_.
constexpr std::chrono::milliseconds kSlice(50);

void NumericAddress(const sockaddr_storage& address, socklen_t length, std::string* ip, int* port) {
  char host[NI_MAXHOST];
  char service[NI_MAXSERV];
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, sizeof host, service,
                  sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    // Also reached when the callers pass length 0 after a failed lookup, so an unknown address is
    // reported as empty with port 0.
    ip->clear();
    *port = 0;
    return;
  }
  *ip = host;
  *port = std::atoi(service);
}

}  // namespace

bool AwaitSocket(socket_t sock, short events, std::chrono::microseconds timeout,
                 const std::atomic<socket_t>& listening) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  // Read again before each slice, so a stop is noticed within about 50 ms. A 120 ms timeout polls
  // for roughly 50, 50 and 20 ms.
  while (listening != INVALID_SOCKET) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    const auto wait = std::clamp(left, std::chrono::milliseconds(0), kSlice);
    pollfd entry{sock, events, 0};
    const int ready = poll(&entry, 1, static_cast<int>(wait.count()));
    // poll also reports errors and hang-ups here, even though they were not asked for; the recv or
    // send that follows then brings them out.
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
    // Uses the time left before the poll, so even a zero timeout checks the socket once.
    if (left <= std::chrono::milliseconds(0)) return false;
  }
  return false;
}

void PeerAddress(socket_t sock, std::string* ip, int* port) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getpeername(sock, reinterpret_cast<sockaddr*>(&address), &length) != 0) length = 0;
  NumericAddress(address, length, ip, port);
}

void LocalAddress(socket_t sock, std::string* ip, int* port) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length) != 0) length = 0;
  NumericAddress(address, length, ip, port);
}

SocketStream::SocketStream(socket_t sock, const std::atomic<socket_t>& listening,
                           std::chrono::microseconds readTimeout,
                           std::chrono::microseconds writeTimeout)
    : sock_(sock), listening_(listening), readTimeout_(readTimeout), writeTimeout_(writeTimeout) {}

bool SocketStream::WaitForBytes(std::chrono::microseconds timeout) const {
  // Buffered bytes count as readable; polling alone would wait for data that has already been
  // taken from the socket.
  return begin_ < end_ || AwaitSocket(sock_, POLLIN, timeout, listening_);
}

bool SocketStream::is_readable() const { return WaitForBytes(readTimeout_); }

bool SocketStream::is_writable() const {
  return AwaitSocket(sock_, POLLOUT, writeTimeout_, listening_);
}

ssize_t SocketStream::read(char* ptr, size_t size) {
  // The socket is touched only when the buffer is empty. Otherwise the caller gets what is left,
  // possibly less than it asked for.
  if (begin_ == end_) {
    if (!is_readable()) return -1;
    ssize_t n;
    do {
      n = recv(sock_, buffer_, sizeof buffer_, 0);
    } while (n < 0 && errno == EINTR);
    // Zero means the peer closed its side. The indexes are still equal, so the buffer stays empty.
    if (n <= 0) return n;
    begin_ = 0;
    end_ = static_cast<std::size_t>(n);
  }
  const std::size_t count = std::min(size, end_ - begin_);
  std::memcpy(ptr, buffer_ + begin_, count);
  begin_ += count;
  return static_cast<ssize_t>(count);
}

ssize_t SocketStream::write(const char* ptr, size_t size) {
  if (!is_writable()) return -1;
  ssize_t n;
  do {
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // could end the process. The count may be less than size, and the caller must send the rest.
    n = send(sock_, ptr, size, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n;
}

void SocketStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  PeerAddress(sock_, &ip, &port);
}

void SocketStream::get_local_ip_and_port(std::string& ip, int& port) const {
  LocalAddress(sock_, &ip, &port);
}

}  // namespace devserver
