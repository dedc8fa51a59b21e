// The host rule, the wire form of an object, the timeout settings and the
// redirect rule, for every backend of the HTTP client.
#include "platform/http/RequestRules.h"

#if defined(_WIN32)
#  include <ws2tcpip.h>
#else
#  include <arpa/inet.h>
#  include <netinet/in.h>
#endif


#include "base/DecimalSetting.h"
#include "base/PercentEncoding.h"
#include "platform/http/HttpRequest.h"
#include "platform/http/InternetException.h"
#include "platform/wininet/WinInetErrors.h"

namespace velmo {
namespace {

// The platform's default connect and receive timeouts.
constexpr uint32_t kDefaultTimeoutMs = 60000;

bool IsAsciiAlphanumeric(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Bytes that no request-target may hold (RFC 9112 3.2, RFC 3986 2): controls
// and space, which would end the request line or split it and so add a
// header of the caller's choosing; '#', which would end the target at a
// fragment; and everything beyond ASCII.
bool NeedsEscape(unsigned char c) { return c <= 0x20 || c >= 0x7f || c == '#'; }

}  // namespace

void CheckHostName(const std::string& host) {
  constexpr size_t kLongestName = 255;
  bool valid = !host.empty() && host.size() <= kLongestName;
  if (valid && host.front() == '[') {
    in6_addr address{};
    valid = host.back() == ']' &&
            inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &address) == 1;
  } else {
    for (size_t i = 0; valid && i < host.size(); ++i) {
      const auto c = static_cast<unsigned char>(host[i]);
      valid = IsAsciiAlphanumeric(c) || c == '-' || c == '.' || c == '_';
    }
  }
  if (!valid) {
    throw InternetException(kErrorInternetNameNotResolved,
                            "not a host name: " + host.substr(0, kLongestName));
  }
}

std::string WireObject(const std::string& host, const std::string& object) {
  if (object.empty() || object.front() != '/') {
    throw InternetException(kErrorInternetInvalidUrl, "the object is not a path");
  }
  if (host.size() + object.size() > kMaxRequestAddressLength) {
    throw InternetException(kErrorInternetInvalidUrl,
                            "request address longer than " +
                                std::to_string(kMaxRequestAddressLength) + " bytes");
  }
  return PercentEncoded(object, NeedsEscape);
}

uint32_t TimeoutSetting(const char* name) {
  const std::optional<unsigned long long> value = DecimalSetting(name);
  if (!value || *value > 0xFFFFFFFFull) return kDefaultTimeoutMs;
  return static_cast<uint32_t>(*value);
}

bool HeaderBlockWithinLimits(const std::string& headers) {
  if (headers.size() > kMaxHeaderBlockBytes) return false;
  for (size_t start = 0; start < headers.size();) {
    const size_t end = headers.find('\n', start);
    const size_t next = end == std::string::npos ? headers.size() : end + 1;
    if (next - start > kMaxHeaderLineBytes) return false;
    start = next;
  }
  return true;
}

bool RedirectStaysOnTheWeb(const std::string& target) {
  // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ), ended by ':'.
  // Without one, the reference is relative and keeps the request's scheme.
  const auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (target.empty() || !isAlpha(target[0])) return true;
  size_t end = 1;
  while (end < target.size() && (IsAsciiAlphanumeric(static_cast<unsigned char>(target[end])) ||
                                 target[end] == '+' || target[end] == '-' || target[end] == '.')) {
    ++end;
  }
  if (end == target.size() || target[end] != ':') return true;
  std::string scheme = target.substr(0, end);
  for (char& c : scheme) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return scheme == "http" || scheme == "https";
}

}  // namespace velmo
