// The cookie jar that every HTTP request of the process shares: each request
// takes from it the Cookie header of each address it goes to and hands back
// what each response changed. The jar behind ProcessCookieJar() is chosen by
// the build.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmo {

struct Cookie {
  std::string domain;  // without a leading "."
  bool includeSubdomains = false;
  std::string path;
  bool secure = false;
  bool httpOnly = false;
  int64_t expires = 0;  // seconds since the epoch; 0 for a session cookie
  std::string name;
  std::string value;

  // Same domain, path and name: the one slot a cookie occupies (RFC 6265 5.3).
  bool SameSlot(const Cookie& other) const {
    return domain == other.domain && path == other.path && name == other.name;
  }
  bool operator==(const Cookie& other) const {
    return SameSlot(other) && includeSubdomains == other.includeSubdomains &&
           secure == other.secure && httpOnly == other.httpOnly && expires == other.expires &&
           value == other.value;
  }
  bool ExpiredAt(int64_t now) const { return expires != 0 && expires <= now; }
};

struct CookieTarget;  // platform/cookies/CookieRules.h

class CookieJar {
 public:
  virtual ~CookieJar() = default;

  // The cookies a request to `host` (lower case) may receive, unexpired at
  // `now` (seconds since the epoch): those whose domain is the host or one of
  // its parent domains (RFC 6265 5.1.3), oldest first. Handing them out
  // counts as their last access (RFC 6265 5.4 step 3).
  virtual std::vector<Cookie> ForHost(const std::string& host, int64_t now) = 0;

  // The value of the Cookie header of a request to `target` at `now`
  // (CookieRequestHeader); empty when it receives none. Counts as the access
  // of the cookies of the host's domains, as ForHost does.
  virtual std::string RequestHeader(const CookieTarget& target, int64_t now) = 0;

  // Applies what one request changed, atomically: each of `stored` replaces
  // the cookie in its slot, keeping that slot's creation time, or empties the
  // slot when it has expired at `now`; each of `removed` empties its slot.
  // Cookies new to the jar are created in the order of `stored` (RFC 6265
  // 5.4 step 2 orders by creation). The jar then holds to its limits.
  virtual void Apply(const std::vector<Cookie>& stored, const std::vector<Cookie>& removed,
                     int64_t now) = 0;
};

// The jar of the process. It is never destroyed, so that requests still
// running on other threads at exit can use it. Thread-safe.
CookieJar& ProcessCookieJar();

}  // namespace velmo
