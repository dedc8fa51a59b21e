// Cookie sites by the public suffix list (libpsl), and the product web
// site's, from the base address that the library is configured with.
#include "platform/cookies/CookieSites.h"

#include <cstdlib>

#include "platform/cookies/CookieRules.h"

namespace velmo {

const psl_ctx_t* PublicSuffixes() {
  static const psl_ctx_t* const list = [] {
    const psl_ctx_t* latest = psl_latest(nullptr);
    return latest != nullptr ? latest : psl_builtin();
  }();
  return list;
}

std::string CookieSite(const std::string& domain) {
  if (domain.empty() || IsIpAddress(domain)) return domain;
  const psl_ctx_t* list = PublicSuffixes();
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
