// The product web site's cookies: the affiliate id they carry, and the value
// the add-on name is set as.
#pragma once

#include <cstdint>
#include <string>

namespace velmo {

// atoi's reading of `text` (leading white space, one sign, decimal digits up
// to the first other character; 0 without digits), with a value beyond the
// 32-bit signed range clamped to INT32_MIN or INT32_MAX.
int32_t ClampedDecimal(const std::string& text);

// The id in a cookie text ("a=1; Norvane=42; b=2"): the value after the
// first "Norvane=", or, only when that is absent, after the first "LastAd=",
// up to the next ";", converted by ClampedDecimal. 0 when neither is there.
int32_t AffiliateIdInCookies(const std::string& cookies);

// The add-on name as the value of the "addon" cookie and nothing more: the
// bytes that would end the value or the header line (";" and control
// characters), and "%" itself, are written as "%XX" (upper-case hex), so
// that no name can add attributes (domain, path, expiry, secure) to the
// cookie. Every other name stays unchanged.
std::string AddonCookieValue(const std::string& addonName);

}  // namespace velmo
