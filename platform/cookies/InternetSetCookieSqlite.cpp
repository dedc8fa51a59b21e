// InternetSetCookie: one cookie set on an address, read by libcurl's cookie
// engine and kept in the cookie store.
#include "platform/cookies/CookieParser.h"
#include "platform/cookies/CookieStore.h"
#include "platform/cookies/CookieStoreSqlite.h"

namespace velmo {

uint32_t InternetSetCookie(const char* url, const char* name, const char* data) {
  if (url == nullptr || name == nullptr || data == nullptr) return kCookieErrorInvalidParameter;
  CookieTarget target;
  if (const uint32_t error = ParseCookieTarget(url, &target)) return error;
  const ParsedSetCookie parsed = ParseSetCookie(target, name, data);
  SqliteCookieJar& jar = SqliteCookieJar::Instance();
  switch (parsed.outcome) {
    case SetCookieOutcome::Store:
      return jar.Write({parsed.cookie}, {}, NowSeconds());
    case SetCookieOutcome::Remove:
      return jar.Write({}, {SlotOf(parsed.cookie)}, NowSeconds());
    case SetCookieOutcome::Reject:
      break;
  }
  return kCookieErrorInvalidParameter;
}

}  // namespace velmo
