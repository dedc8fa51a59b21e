// The affiliate id that the product web site's cookies carry.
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

}  // namespace velmo
