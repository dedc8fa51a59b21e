// The site a cookie belongs to: its registrable domain, which the store's
// limit per domain counts by (RFC 6265 6.1 leaves the unit to the user
// agent; browsers count by registrable domain, so that the subdomains of one
// site share its quota), and the product web site, whose cookies the total
// limit evicts last.
#pragma once

#include <string>

namespace velmo {

// The public suffix list is the one libcurl's cookie engine reads: the
// system's newest copy, else the one built into libpsl. It is loaded on first
// use and released when the library holding it is unloaded (or the process
// ends); a use after that loads it again.

// RFC 6265 5.3 step 5: whether `host` may set a cookie for `domain` by the
// list (a Domain attribute that is a public suffix, "example", "co.uk", is
// refused unless it is the host itself). Without a list, a domain of one
// label is refused.
bool PublicSuffixAllowsCookieDomain(const std::string& host, const std::string& domain);

// The registrable domain of a cookie domain (lower case): "www.site.example"
// and "site.example" both give "site.example". An IP address, a public
// suffix itself ("github.io") and a name without a list give themselves.
std::string CookieSite(const std::string& domain);

// Whether a cookie of `domain` belongs to `site`, a CookieSite result.
bool InCookieSite(const std::string& domain, const std::string& site);

// The site of the product web site base address: the host of VELMO_WEB_BASE
// (the build's default when unset), as the library's configuration reads it,
// taken to its registrable domain. Empty when the address names no host.
std::string ProductCookieSite();

}  // namespace velmo
