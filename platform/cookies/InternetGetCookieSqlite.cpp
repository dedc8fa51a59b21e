// InternetGetCookie: the text of the cookies an address receives, from the
// cookie store, into the caller's buffer.
#include <cstring>

#include "platform/cookies/CookieStore.h"
#include "platform/cookies/CookieStoreSqlite.h"

namespace velmo {

uint32_t InternetGetCookie(const char* url, const char* name, char* data, uint32_t* size) {
  if (url == nullptr || size == nullptr) return kCookieErrorInvalidParameter;
  CookieTarget target;
  if (const uint32_t error = ParseCookieTarget(url, &target)) return error;
  const std::vector<std::string> domains = CandidateDomains(target.host);
  const int64_t now = NowSeconds();
  std::vector<StoredCookie> unexpired;
  if (const uint32_t error = SqliteCookieJar::Instance().Unexpired(&domains, now, &unexpired)) {
    return error;
  }
  std::vector<StoredCookie> matching;
  for (const StoredCookie& stored : unexpired) {
    if (stored.cookie.httpOnly || !CookieMatches(stored.cookie, target, now)) continue;
    if (name != nullptr && stored.cookie.name != name) continue;
    matching.push_back(stored);
  }
  if (matching.empty()) return kCookieErrorNoMoreItems;
  const std::string text = CookieText(matching);
  if (data == nullptr || text.size() + 1 > *size) {
    *size = static_cast<uint32_t>(text.size() + 1);
    return kCookieErrorInsufficientBuffer;
  }
  std::memcpy(data, text.c_str(), text.size() + 1);
  *size = static_cast<uint32_t>(text.size());
  return 0;
}

}  // namespace velmo
