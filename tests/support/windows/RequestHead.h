// A recorded request head as the Windows tests read it: its lines, and its
// request line in absolute form (the scripted server is the proxy), where
// Wine's WinINet names the port ("http://HOST:80/OBJECT") and libcurl does
// not.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

inline std::vector<std::string> HeadLines(const std::string& head) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = head.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(head.substr(start, end - start));
  }
  return lines;
}

struct RequestLine {
  std::string method, host, object, version;  // empty when not of that form
};

// "METHOD http://HOST[:80]/OBJECT VERSION"; the host without ":80".
inline RequestLine ParseRequestLine(const std::string& line) {
  RequestLine parsed;
  const std::size_t space = line.find(' ');
  const std::size_t last = line.rfind(' ');
  const std::string scheme = "http://";
  if (space == std::string::npos || last == space ||
      line.compare(space + 1, scheme.size(), scheme) != 0) {
    return parsed;
  }
  parsed.method = line.substr(0, space);
  parsed.version = line.substr(last + 1);
  const std::string target = line.substr(space + 1 + scheme.size(), last - space - 1 - scheme.size());
  const std::size_t slash = target.find('/');
  parsed.host = target.substr(0, slash);
  const std::string defaultPort = ":80";
  if (parsed.host.size() > defaultPort.size() &&
      parsed.host.compare(parsed.host.size() - defaultPort.size(), defaultPort.size(), defaultPort) == 0) {
    parsed.host.resize(parsed.host.size() - defaultPort.size());
  }
  parsed.object = slash == std::string::npos ? "" : target.substr(slash);
  return parsed;
}

}  // namespace testsupport
