// RFC 6265 cookie matching: which stored cookies an address receives, and in
// what order.
#include "platform/cookies/CookieRules.h"

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>

namespace velmo {

// Accepts IPv6 both with brackets, as a request host carries it, and without, as a Domain
// attribute names it. A leading '[' alone decides, since inet_pton does not read brackets.
bool IsIpAddress(const std::string& host) {
  if (!host.empty() && host.front() == '[') return true;
  // inet_pton reads only digits and dots as IPv4 and needs a ':' for IPv6:
  // a host name, which every request looks up, is neither.
  if (host.find(':') == std::string::npos &&
      host.find_first_not_of("0123456789.") != std::string::npos) {
    return false;
  }
  in_addr v4{};
  in6_addr v6{};
  return inet_pton(AF_INET, host.c_str(), &v4) == 1 || inet_pton(AF_INET6, host.c_str(), &v6) == 1;
}

std::vector<std::string> CandidateDomains(const std::string& host) {
  std::vector<std::string> domains;
  // Room for the host, its form without brackets and one parent for each dot.
  domains.reserve(2 + static_cast<std::size_t>(std::count(host.begin(), host.end(), '.')));
  domains.push_back(host);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    domains.push_back(host.substr(1, host.size() - 2));
  }
  if (IsIpAddress(host)) return domains;
  for (std::size_t dot = host.find('.'); dot != std::string::npos; dot = host.find('.', dot + 1)) {
    if (dot + 1 < host.size()) domains.push_back(host.substr(dot + 1));
  }
  return domains;
}

bool DomainMatches(const std::string& host, const std::string& domain) {
  if (host == domain) return true;
  // The host needs at least one character before the dot, which also keeps the offsets below from
  // wrapping around.
  if (domain.empty() || host.size() <= domain.size() + 1) return false;
  return host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
         host[host.size() - domain.size() - 1] == '.' && !IsIpAddress(host);
}

bool PathMatches(const std::string& requestPath, const std::string& cookiePath) {
  if (requestPath == cookiePath) return true;
  if (requestPath.size() <= cookiePath.size() ||
      requestPath.compare(0, cookiePath.size(), cookiePath) != 0) {
    return false;
  }
  // The prefix must end at a segment border: "/docs" covers "/docs/a" but not "/docsearch".
  return cookiePath.back() == '/' || requestPath[cookiePath.size()] == '/';
}

std::string DefaultPath(const std::string& requestPath) {
  if (requestPath.empty() || requestPath.front() != '/') return "/";
  const std::size_t last = requestPath.rfind('/');
  // "/a/b" gives "/a" and "/a/" also gives "/a", while "/a" gives "/".
  return last == 0 ? std::string("/") : requestPath.substr(0, last);
}

bool CookieMatches(const Cookie& cookie, const CookieTarget& target, int64_t nowSeconds) {
  if (cookie.ExpiredAt(nowSeconds)) return false;
  // A host-only cookie needs the very same host, compared by case, so both sides must already be
  // in lower case.
  const bool domainOk = cookie.includeSubdomains ? DomainMatches(target.host, cookie.domain)
                                                 : target.host == cookie.domain;
  return domainOk && PathMatches(target.path, cookie.path) && (!cookie.secure || target.secure);
}

std::string CookieText(std::vector<StoredCookie> cookies) {
  const auto before = [](const StoredCookie& a, const StoredCookie& b) {
    if (a.cookie.path.size() != b.cookie.path.size()) {
      return a.cookie.path.size() > b.cookie.path.size();
    }
    return a.created < b.created;
  };
  std::stable_sort(cookies.begin(), cookies.end(), before);
  std::string text;
  for (const StoredCookie& stored : cookies) {
    // The text is non-empty after the first cookie even if its name and value are empty, because
    // "=" is added regardless.
    if (!text.empty()) text += "; ";
    text += stored.cookie.name + "=" + stored.cookie.value;
  }
  return text;
}

namespace {

bool FitsHeader(const std::string& text) {
  return std::none_of(text.begin(), text.end(),
                      [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

}  // namespace

std::string CookieRequestHeader(const std::vector<StoredCookie>& cookies,
                                const CookieTarget& target, int64_t nowSeconds) {
  std::vector<const StoredCookie*> matching;
  matching.reserve(cookies.size());
  for (const StoredCookie& stored : cookies) {
    if (CookieMatches(stored.cookie, target, nowSeconds) && FitsHeader(stored.cookie.name) &&
        FitsHeader(stored.cookie.value)) {
      matching.push_back(&stored);
    }
  }
  std::sort(matching.begin(), matching.end(), [](const StoredCookie* a, const StoredCookie* b) {
    if (a->cookie.path.size() != b->cookie.path.size()) {
      return a->cookie.path.size() > b->cookie.path.size();
    }
    return a->created < b->created;
  });
  std::string header;
  std::size_t length = 0;
  for (const StoredCookie* stored : matching) {
    length += 3 + stored->cookie.name.size() + stored->cookie.value.size();
  }
  header.reserve(std::min(length, kCookieLineLimit));
  std::size_t line = sizeof "Cookie: " - 1;
  std::size_t count = 0;
  for (const StoredCookie* stored : matching) {
    const Cookie& cookie = stored->cookie;
    const std::size_t add = (count == 0 ? 0 : 2) + cookie.name.size() + 1 + cookie.value.size();
    if (count == kMostCookiesSent || line + add >= kCookieLineLimit) break;
    if (count != 0) header += "; ";
    header.append(cookie.name).append(1, '=').append(cookie.value);
    line += add;
    ++count;
  }
  return header;
}

std::string LowerCase(std::string text) {
  for (char& c : text) {
    // Bytes outside A to Z stay as they are, whatever the locale.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The system clock can repeat or step back, so NextStamp, not this function, makes the stamps
// unique and increasing.
int64_t NowMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace velmo
