// The site a cookie belongs to: its registrable domain, which the store's
// limit per domain counts by (RFC 6265 6.1 leaves the unit to the user
// agent; browsers count by registrable domain, so that the subdomains of one
// site share its quota), and the product web site, whose cookies the total
// limit evicts last.
#pragma once

#include <libpsl.h>

#include <string>

namespace velmo {

// The public suffix list as libcurl's cookie engine reads it: the system's
// newest copy, else the one built into libpsl; null without either. Kept
// for the process.
const psl_ctx_t* PublicSuffixes();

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
