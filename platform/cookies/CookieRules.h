// The matching rules of RFC 6265 (domain, path, secure, expiry) that decide
// which stored cookies an address receives, and in what order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/cookies/CookieJar.h"

namespace velmo {

// A cookie as the store keeps it: with its creation time, which orders
// cookies of equal path length (RFC 6265 5.4 step 2), and its last access,
// which decides what goes first when the store is over its limits (RFC 6265
// 5.3 step 12). Both are microseconds since the epoch, made unique and
// increasing by the store, so that the cookies of one response keep the
// order of its headers and the order of accesses holds within a second.
struct StoredCookie {
  Cookie cookie;
  int64_t created = 0;
  int64_t lastAccess = 0;
};

// The parts of an address that cookie matching looks at.
struct CookieTarget {
  std::string host;     // lower case; an IPv6 literal keeps its brackets
  std::string path;     // the address's path, "/" when it has none
  bool secure = false;  // https
};

// Splits an absolute http or https address. Returns 0,
// kErrorInternetInvalidUrl or kErrorInternetUnrecognizedScheme.
uint32_t ParseCookieTarget(const char* url, CookieTarget* target);

bool IsIpAddress(const std::string& host);
// The domains whose cookies `host` may receive: the host and, unless it is an
// IP address, each parent domain; an IPv6 literal also without its brackets.
std::vector<std::string> CandidateDomains(const std::string& host);
// RFC 6265 5.1.3: `host` equals `domain`, or ends in "." + `domain` and is
// not an IP address.
bool DomainMatches(const std::string& host, const std::string& domain);
// RFC 6265 5.1.4.
bool PathMatches(const std::string& requestPath, const std::string& cookiePath);
std::string DefaultPath(const std::string& requestPath);

// RFC 6265 5.4 step 1 (HttpOnly cookies included; readers filter them).
bool CookieMatches(const Cookie& cookie, const CookieTarget& target, int64_t nowSeconds);

// "name=value; name2=value2" in the order of RFC 6265 5.4 step 2: longer
// paths first, then earlier creation.
std::string CookieText(std::vector<StoredCookie> cookies);

// The value of the Cookie header of a request to `target` at `now`, of
// `cookies` (those of its host's domains, in any order): the ones it
// receives (CookieMatches) in the order of CookieText, held to the limits
// servers are built for (the most cookies one header carries, and the
// longest header line with "Cookie: "), the first that would pass them
// ending it. A cookie whose name or value holds a control character, which
// a file written by anything may hold, would break the header and is left
// out.
constexpr std::size_t kMostCookiesSent = 150;
constexpr std::size_t kCookieLineLimit = 8190;
std::string CookieRequestHeader(const std::vector<StoredCookie>& cookies,
                                const CookieTarget& target, int64_t nowSeconds);

// ASCII lower case: host names and cookie domains compare without case.
std::string LowerCase(std::string text);

int64_t NowSeconds();
int64_t NowMicros();

}  // namespace velmo
