// The affiliate id read from cookie texts, and its conversion at and beyond
// the 32-bit limits.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "weblinks/AffiliateCookie.h"

namespace {

// Feeds tables of texts to two functions: AffiliateIdInCookies, which finds an id in a cookie
// text, and ClampedDecimal, which converts a number. Both give 0 when there is no number to read,
// so 0 alone doesn't tell a missing id from a stored zero.
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

// The first "Norvane=" decides wherever it stands, and "LastAd=" counts only when there is none.
// Reading stops at the first character that isn't a digit, so "12abc" gives 12.
TEST(AffiliateCookie, CookieTexts) {
  struct Case {
    const char* cookies;
    int32_t id;
  } cases[] = {
      {"a=1; Norvane=42; b=2", 42},
      {"Norvane=42", 42},
      {"b=2; Norvane=42", 42},
      {"Norvane=; LastAd=9", 0},  // "Norvane=" is there: LastAd is not looked at
      {"LastAd=9; x=1", 9},
      {"x=1; LastAd=9", 9},
      {"LastAd=7; Norvane=3", 3},
      {"norvane=42", 0},  // case matters
      {"norvane=42; LastAd=5", 5},
      {"Norvane=abc", 0},
      {"Norvane=0", 0},
      {"Norvane= 42", 42},
      {"Norvane=\t 8; x=1", 8},
      {"Norvane=+7", 7},
      {"Norvane=-5", -5},
      {"Norvane=12abc; x=1", 12},
      {"Norvane=1 2", 1},
      {"Norvane=--5", 0},
      {"xNorvane=4", 4},  // a plain substring search
      {"a=Norvane=5; Norvane=6", 5},
      {"Norvane", 0},
      {"", 0},
      {"a=1; b=2", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(velmo::AffiliateIdInCookies(c.cookies), c.id) << c.cookies;
}

// Values are clamped, not wrapped: 4294967295 would wrap to -1 but must give the maximum. The
// 32-digit texts don't fit 64 bits either.
TEST(AffiliateCookie, ConversionClampsBeyondThe32BitRange) {
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {
      {"2147483647", kMax},
      {"2147483648", kMax},
      {"99999999999999999999999999999999", kMax},
      {"-2147483648", kMin},
      {"-2147483649", kMin},
      {"-99999999999999999999999999999999", kMin},
      {"00000000000000000000000000000042", 42},
      {"4294967295", kMax},
      {"-0", 0},
      {"", 0},
      {"-", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(velmo::ClampedDecimal(c.text), c.value) << c.text;
}

}  // namespace
