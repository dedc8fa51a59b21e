// Socket reads and writes for cpp-httplib's request handling, with waits in
// slices so that a stopping server never waits on a slow client, and a
// shed connection ends at once.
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
                 const std::atomic<socket_t>& listening, const std::atomic<bool>* shed) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (listening != INVALID_SOCKET && (shed == nullptr || !*shed)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    const auto wait = std::clamp(left, std::chrono::milliseconds(0), kSlice);
    pollfd entry{sock, events, 0};
    const int ready = poll(&entry, 1, static_cast<int>(wait.count()));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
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
                           const std::atomic<bool>& shed, std::chrono::microseconds writeTimeout)
    : sock_(sock), listening_(listening), shed_(shed), writeTimeout_(writeTimeout) {}

SocketStream::Receipt SocketStream::Receive(std::chrono::steady_clock::time_point until) {
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
      until - std::chrono::steady_clock::now());
  if (left.count() <= 0) return Receipt::kTimedOut;
  const bool ready = AwaitSocket(sock_, POLLIN, left, listening_, &shed_);
  const bool stopped = listening_ == INVALID_SOCKET || shed_;
  if (!ready && !stopped) return Receipt::kTimedOut;
  // A stopped wait still takes the bytes that have come, so that a client
  // whose request is on its way gets an answer rather than a silent close.
  char buffer[16384];
  ssize_t n;
  do {
    n = recv(sock_, buffer, sizeof buffer, ready ? 0 : MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n > 0) inbound_.append(buffer, static_cast<std::size_t>(n));
  if (stopped) return Receipt::kStopped;
  return n > 0 ? Receipt::kBytes : Receipt::kClosed;
}

void SocketStream::OfferRequest(std::size_t size) {
  offered_ = size;
  taken_ = 0;
}

void SocketStream::DropRequest() {
  inbound_.erase(0, offered_);
  offered_ = 0;
  taken_ = 0;
}

bool SocketStream::is_writable() const {
  return AwaitSocket(sock_, POLLOUT, writeTimeout_, listening_);
}

ssize_t SocketStream::read(char* ptr, size_t size) {
  const std::size_t count = std::min(size, offered_ - taken_);
  std::memcpy(ptr, inbound_.data() + taken_, count);
  taken_ += count;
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
