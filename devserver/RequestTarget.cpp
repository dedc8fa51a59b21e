// Origin and absolute form of a request target, as a proxy setting makes
// clients send the latter.
#include "devserver/RequestTarget.h"

#include <strings.h>

namespace devserver {

bool SplitRequestTarget(const std::string& target, std::string* path, std::string* query) {
  std::string rest;
  static const std::string kScheme = "http://";
  if (!target.empty() && target[0] == '/') {
    rest = target;
  } else if (target.size() >= kScheme.size() &&
             strncasecmp(target.c_str(), kScheme.c_str(), kScheme.size()) == 0) {
    const std::size_t pathStart = target.find_first_of("/?", kScheme.size());
    // RFC 7230 2.7.1: an http URI with an empty host is invalid.
    if (pathStart == kScheme.size() || target.size() == kScheme.size()) return false;
    rest = pathStart == std::string::npos ? "/" : target.substr(pathStart);
    if (rest[0] == '?') rest.insert(0, "/");
  } else {
    return false;
  }
  const std::size_t question = rest.find('?');
  *path = rest.substr(0, question);
  *query = question == std::string::npos ? std::string() : rest.substr(question + 1);
  return true;
}

}  // namespace devserver
