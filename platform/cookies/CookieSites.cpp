// Cookie sites by the public suffix list (libpsl), and the product web
// site's, from the base address that the library is configured with.
#include "platform/cookies/CookieSites.h"

#include <libpsl.h>

#include <cstdlib>
#include <mutex>

#include "base/NeverDestroyed.h"
#include "platform/cookies/CookieRules.h"
#include "platform/sqlite/SqliteConnection.h"

namespace velmo {

namespace {

// The list, loaded on first use. psl_latest() allocates it, so it is freed
// when the library is unloaded: a library loaded and unloaded again and again
// leaves nothing behind. The holder itself is never destroyed, and every use
// takes its lock, so a request still running on another thread at exit finds
// the list or loads it again.
class SuffixList {
 public:
  template <typename Use>
  auto With(Use use) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!loaded_) {
      owned_ = psl_latest(nullptr);
      list_ = owned_ != nullptr ? owned_ : psl_builtin();
      loaded_ = true;
    }
    return use(list_);
  }

  void Close() {
    std::lock_guard<std::mutex> guard(mutex_);
    psl_free(owned_);
    owned_ = nullptr;
    list_ = nullptr;
    loaded_ = false;
  }

 private:
  std::mutex mutex_;
  psl_ctx_t* owned_ = nullptr;  // from psl_latest; the built-in list is static
  const psl_ctx_t* list_ = nullptr;
  bool loaded_ = false;
};

ClosedAtUnload<SuffixList> g_listCloser;

SuffixList& Suffixes() {
  static SuffixList* const list = [] {
    static NeverDestroyed<SuffixList> storage;
    g_listCloser.Watch(storage.get());
    return &storage.get();
  }();
  return *list;
}

}  // namespace

bool PublicSuffixAllowsCookieDomain(const std::string& host, const std::string& domain) {
  return Suffixes().With([&](const psl_ctx_t* list) {
    if (list == nullptr) return domain.find('.') != std::string::npos;
    return psl_is_cookie_domain_acceptable(list, host.c_str(), domain.c_str()) == 1;
  });
}

std::string CookieSite(const std::string& domain) {
  if (domain.empty() || IsIpAddress(domain)) return domain;
  return Suffixes().With([&](const psl_ctx_t* list) -> std::string {
    if (list == nullptr) {
    // Without a list, the last two labels, as the list's default rule ("*")
    // would give them.
      const std::size_t last = domain.rfind('.');
      const std::size_t before =
          last == std::string::npos || last == 0 ? std::string::npos : domain.rfind('.', last - 1);
      return before == std::string::npos ? domain : domain.substr(before + 1);
    }
    const char* registrable = psl_registrable_domain(list, domain.c_str());
    return registrable != nullptr ? std::string(registrable) : domain;
  });
}

bool InCookieSite(const std::string& domain, const std::string& site) {
  if (domain == site) return true;
  // Only a domain ending in "." + site can lie within it; the list decides
  // for those (a public suffix such as "github.io" is a site of its own, and
  // so is each name below it).
  if (site.empty() || domain.size() <= site.size() + 1 ||
      domain.compare(domain.size() - site.size(), site.size(), site) != 0 ||
      domain[domain.size() - site.size() - 1] != '.') {
    return false;
  }
  return CookieSite(domain) == site;
}

std::string ProductCookieSite() {
  // The library's configuration value of the same name, read the same way:
  // the environment wins over the build's default, at every use.
  const char* value = std::getenv("VELMO_WEB_BASE");
  const char* base = value != nullptr && *value != '\0' ? value : VELMO_DEFAULT_WEB_BASE;
  CookieTarget target;
  if (ParseCookieTarget(base, &target) != 0) return std::string();
  return CookieSite(target.host);
}

}  // namespace velmo
