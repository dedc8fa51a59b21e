// The process cookie jar held in memory for the life of the process.
#include <algorithm>
#include <mutex>
#include <new>

#include "platform/http/CookieJar.h"

namespace velmo {

namespace {

class MemoryCookieJar final : public CookieJar {
 public:
  std::vector<Cookie> Unexpired(int64_t now) override {
    std::lock_guard<std::mutex> guard(mutex_);
    std::vector<Cookie> result;
    for (const Cookie& cookie : cookies_) {
      if (!cookie.ExpiredAt(now)) result.push_back(cookie);
    }
    return result;
  }

  void Apply(const std::vector<Cookie>& stored, const std::vector<Cookie>& removed,
             int64_t now) override {
    std::lock_guard<std::mutex> guard(mutex_);
    std::vector<Cookie> next = cookies_;  // the jar changes only once all is done
    for (const Cookie& cookie : removed) Empty(next, cookie);
    for (const Cookie& cookie : stored) {
      Empty(next, cookie);
      if (!cookie.ExpiredAt(now)) next.push_back(cookie);
    }
    next.erase(std::remove_if(next.begin(), next.end(),
                              [now](const Cookie& c) { return c.ExpiredAt(now); }),
               next.end());
    cookies_.swap(next);
  }

 private:
  static void Empty(std::vector<Cookie>& cookies, const Cookie& slot) {
    cookies.erase(std::remove_if(cookies.begin(), cookies.end(),
                                 [&slot](const Cookie& c) { return c.SameSlot(slot); }),
                  cookies.end());
  }

  std::mutex mutex_;
  std::vector<Cookie> cookies_;
};

}  // namespace

CookieJar& ProcessCookieJar() {
  // Constructed on first use in static storage and never destroyed.
  alignas(MemoryCookieJar) static unsigned char storage[sizeof(MemoryCookieJar)];
  static CookieJar* const jar = new (storage) MemoryCookieJar();
  return *jar;
}

}  // namespace velmo
