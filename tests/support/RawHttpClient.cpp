// A minimal HTTP/1.1 client over a plain socket.
#include "tests/support/RawHttpClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <strings.h>

namespace testsupport {
namespace {

// Sends exact request bytes over a loopback socket and collects one response. RawHttpExchange
// writes through SendAll, whose failure it ignores because an answer may still be waiting, then
// receives until ContentLength says the body is whole or the connection ends. It closes the socket
// before it splits the received text into status, headers and body. GetRequest and HeaderOf help
// tests write requests and read header blocks.
bool SendAll(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it SIGPIPE
    // could end the test program. One send may take part of the bytes, hence the loop.
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;  // the server may close early on hostile input
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// The value of Content-Length in a header block, or -1.
long ContentLength(const std::string& headers) {
  std::size_t start = 0;
  while (start < headers.size()) {
    const std::size_t end = headers.find("\r\n", start);
    const std::string line = headers.substr(start, end - start);
    static const char kName[] = "content-length:";
    if (strncasecmp(line.c_str(), kName, sizeof kName - 1) == 0) {
      return std::strtol(line.c_str() + sizeof kName - 1, nullptr, 10);
    }
    if (end == std::string::npos) break;
    start = end + 2;
  }
  return -1;
}

}  // namespace

std::string GetRequest(const std::string& target, const std::string& host) {
  return "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
}

std::string HeaderOf(const std::string& head, const std::string& name) {
  // The added CRLF lets the first line match like the others, and ties the name to a line start:
  // "Host" does not match "X-Host: a". Case matters here, unlike in ContentLength.
  const std::string lines = "\r\n" + head;
  const std::string key = "\r\n" + name + ": ";
  const std::size_t at = lines.find(key);
  if (at == std::string::npos) return "(none)";
  const std::size_t start = at + key.size();
  return lines.substr(start, lines.find("\r\n", start) - start);
}

RawHttpReply RawHttpExchange(int port, const std::string& request, int timeoutMs) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    throw std::runtime_error("connect failed");
  }
  // No half-close after the request: cpp-httplib takes a peer that has shut
  // down its side as gone and writes no response.
  SendAll(fd, request);

  std::string received;
  RawHttpReply reply;
  for (;;) {
    const std::size_t headerEnd = received.find("\r\n\r\n");
    if (headerEnd != std::string::npos) {
      const std::string head = received.substr(0, headerEnd + 2);
      const long length = ContentLength(head);
      // With the blank line's CRLFCRLF at 40 and a length of 5, the response is whole at 49 bytes.
      if (length >= 0 && received.size() >= headerEnd + 4 + static_cast<std::size_t>(length)) {
        reply.answered = true;
        break;
      }
    }
    pollfd pfd{fd, POLLIN, 0};
    // The timeout starts anew for each wait, so a server that sends slowly can hold the exchange
    // longer than timeoutMs in total.
    if (poll(&pfd, 1, timeoutMs) <= 0) break;
    char buffer[16384];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) {
      // Without a Content-Length the body runs to the connection's end.
      const std::size_t end = received.find("\r\n\r\n");
      // A body cut short of its Content-Length, say 6 bytes of 10, leaves the reply unanswered.
      reply.answered = end != std::string::npos && ContentLength(received.substr(0, end + 2)) < 0;
      break;
    }
    received.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  if (!reply.answered) return reply;
  const std::size_t lineEnd = received.find("\r\n");
  const std::size_t headerEnd = received.find("\r\n\r\n");
  const std::string statusLine = received.substr(0, lineEnd);
  const std::size_t space = statusLine.find(' ');
  reply.status = space == std::string::npos ? 0 : std::atoi(statusLine.c_str() + space + 1);
  // The block starts after the status line's CRLF and keeps the CRLF of the last header; with no
  // headers both positions are equal and it is empty.
  reply.headers = received.substr(lineEnd + 2, headerEnd - lineEnd);
  reply.body = received.substr(headerEnd + 4);
  const long length = ContentLength(reply.headers);
  // Drops bytes that arrived beyond the announced length.
  if (length >= 0) reply.body.resize(static_cast<std::size_t>(length));
  return reply;
}

}  // namespace testsupport
