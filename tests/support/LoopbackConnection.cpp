// A loopback client connection over a plain socket.
#include "tests/support/LoopbackConnection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace testsupport {

LoopbackConnection::LoopbackConnection(int port, const char* from, int waitMs)
    : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)), waitMs_(waitMs) {
  sockaddr_in source{};
  source.sin_family = AF_INET;
  inet_pton(AF_INET, from, &source.sin_addr);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(static_cast<uint16_t>(port));
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
      connect(fd_, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
    if (fd_ >= 0) close(fd_);
    throw std::runtime_error(std::string("cannot connect from ") + from);
  }
}

LoopbackConnection::~LoopbackConnection() { close(fd_); }

bool LoopbackConnection::Send(const std::string& bytes) const {
  return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

void LoopbackConnection::EndSending() const { shutdown(fd_, SHUT_WR); }

int LoopbackConnection::ReadResponse() {
  for (;;) {
    const std::size_t headEnd = received_.find("\r\n\r\n");
    if (headEnd != std::string::npos) {
      const std::size_t field = received_.find("Content-Length: ");
      const std::size_t length =
          field < headEnd ? std::strtoul(received_.c_str() + field + 16, nullptr, 10) : 0;
      if (received_.size() >= headEnd + 4 + length) {
        const int status = std::atoi(received_.c_str() + received_.find(' ') + 1);
        received_.erase(0, headEnd + 4 + length);
        return status;
      }
    }
    if (!ReadMore()) return 0;
  }
}

bool LoopbackConnection::AwaitHead() {
  while (received_.find("\r\n\r\n") == std::string::npos) {
    if (!ReadMore()) return false;
  }
  return true;
}

bool LoopbackConnection::ClosedByServer() {
  while (ReadMore()) {
  }
  return closed_;
}

bool LoopbackConnection::ReadMore() {
  pollfd entry{fd_, POLLIN, 0};
  char buffer[4096];
  if (poll(&entry, 1, waitMs_) <= 0) return false;
  const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
  if (n <= 0) {
    closed_ = true;
    return false;
  }
  received_.append(buffer, static_cast<std::size_t>(n));
  return true;
}

}  // namespace testsupport
