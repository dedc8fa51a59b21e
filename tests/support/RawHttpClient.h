// Sends raw bytes to a loopback HTTP server and reads one response, for tests
// that need exact request bytes (absolute-form targets, malformed input).
#pragma once

#include <string>

namespace testsupport {

struct RawHttpReply {
  bool answered = false;  // a complete status line, headers and body arrived
  int status = 0;
  std::string headers;  // the header block, without the status line
  std::string body;
};

// Connects to 127.0.0.1:port, writes `request` and reads one response: up to
// its Content-Length, or to the connection's end. A connection closed (or
// reset) without a response gives answered == false. Waits at most
// `timeoutMs` for each read.
RawHttpReply RawHttpExchange(int port, const std::string& request, int timeoutMs = 30000);

// "GET TARGET HTTP/1.1" with a Host header and "Connection: close".
std::string GetRequest(const std::string& target, const std::string& host = "localhost");

// The value of header `name` in a message head (a recorded request, from its
// request line on) or a header block (RawHttpReply::headers): the first line
// that starts with "name: ", to its CRLF. "(none)" when no line does.
std::string HeaderOf(const std::string& head, const std::string& name);

}  // namespace testsupport
