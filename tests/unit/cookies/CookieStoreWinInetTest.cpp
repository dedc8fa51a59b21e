// The cookie operations on WinINet's own store, under Wine: the buffer
// contract of CookieStore.h held on top of InternetSetCookieA and
// InternetGetCookieA, with the error numbers WinINet itself gives.
//
// The Wine prefix keeps persistent cookies between runs; each test removes
// the cookies it sets on its host first, and hosts are not shared between
// tests.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/cookies/CookieStore.h"

namespace {

constexpr const char* kLongLived = ";expires=Sat, 01-Jan-2050 00:00:00 GMT";
constexpr const char* kExpired = ";expires=Sat, 01-Jan-2000 00:00:00 GMT";

// The cookie text of `url`, or empty with the error in `*error`.
std::string CookiesOf(const char* url, uint32_t* error) {
  char text[1024];
  uint32_t size = sizeof text;
  *error = velmo::InternetGetCookie(url, nullptr, text, &size);
  if (*error != 0) return {};
  EXPECT_EQ(size, std::strlen(text)) << "the length is the text's, without its zero";
  return text;
}

void Remove(const char* url, const char* name) {
  ASSERT_EQ(velmo::InternetSetCookie(url, name, (std::string("x") + kExpired).c_str()), 0u);
}

TEST(CookieStoreWinInet, PersistentCookieIsSetAndReadBack) {
  const char* url = "http://127.0.0.2";
  Remove(url, "Norvane");
  ASSERT_EQ(velmo::InternetSetCookie(url, "Norvane", (std::string("7") + kLongLived).c_str()), 0u);
  uint32_t error = 0;
  EXPECT_EQ(CookiesOf(url, &error), "Norvane=7");
  EXPECT_EQ(error, 0u);
  // Set again, it replaces the value rather than adding a second cookie.
  ASSERT_EQ(velmo::InternetSetCookie(url, "Norvane", (std::string("8") + kLongLived).c_str()), 0u);
  EXPECT_EQ(CookiesOf(url, &error), "Norvane=8");
}

TEST(CookieStoreWinInet, SessionCookieAndExpiryInThePast) {
  const char* url = "http://127.0.0.3";
  Remove(url, "visit");
  ASSERT_EQ(velmo::InternetSetCookie(url, "visit", "abc"), 0u);
  uint32_t error = 0;
  EXPECT_EQ(CookiesOf(url, &error), "visit=abc");
  // An expiry in the past removes it: nothing is left to read.
  Remove(url, "visit");
  EXPECT_EQ(CookiesOf(url, &error), "");
  EXPECT_EQ(error, velmo::kCookieErrorNoMoreItems);
}

TEST(CookieStoreWinInet, MissingCookieIsNoMoreItems) {
  char text[64] = "unchanged";
  uint32_t size = sizeof text;
  EXPECT_EQ(velmo::InternetGetCookie("http://127.0.0.4", nullptr, text, &size),
            velmo::kCookieErrorNoMoreItems);
  EXPECT_STREQ(text, "unchanged");
}

TEST(CookieStoreWinInet, SmallOrMissingBufferReportsTheSizeNeeded) {
  const char* url = "http://127.0.0.5";
  Remove(url, "addon");
  ASSERT_EQ(velmo::InternetSetCookie(url, "addon", (std::string("mail") + kLongLived).c_str()), 0u);
  const uint32_t needed = sizeof "addon=mail";  // the text and its zero
  struct Case {
    const char* what;
    bool withBuffer;
    uint32_t size;
  };
  const Case cases[] = {
      {"one byte short", true, needed - 1},
      {"empty buffer", true, 0},
      {"no buffer", false, 1024},
  };
  for (const Case& c : cases) {
    char text[64] = "unchanged";
    uint32_t size = c.size;
    EXPECT_EQ(velmo::InternetGetCookie(url, nullptr, c.withBuffer ? text : nullptr, &size),
              velmo::kCookieErrorInsufficientBuffer)
        << c.what;
    EXPECT_EQ(size, needed) << c.what;
  }
  // Exactly the size needed fits.
  char text[64];
  uint32_t size = needed;
  EXPECT_EQ(velmo::InternetGetCookie(url, nullptr, text, &size), 0u);
  EXPECT_STREQ(text, "addon=mail");
  EXPECT_EQ(size, needed - 1);
}

TEST(CookieStoreWinInet, NullArgumentsAndBadAddresses) {
  char text[64];
  uint32_t size = sizeof text;
  EXPECT_EQ(velmo::InternetGetCookie(nullptr, nullptr, text, &size), velmo::kCookieErrorInvalidParameter);
  EXPECT_EQ(velmo::InternetGetCookie("http://127.0.0.6", nullptr, text, nullptr),
            velmo::kCookieErrorInvalidParameter);
  EXPECT_EQ(velmo::InternetSetCookie(nullptr, "a", "1"), velmo::kCookieErrorInvalidParameter);
  EXPECT_EQ(velmo::InternetSetCookie("http://127.0.0.6", nullptr, "a=1"), velmo::kCookieErrorInvalidParameter);
  EXPECT_EQ(velmo::InternetSetCookie("http://127.0.0.6", "a", nullptr), velmo::kCookieErrorInvalidParameter);
  // Not an address at all: WinINet finds no scheme in it.
  EXPECT_EQ(velmo::InternetSetCookie("not an address", "a", "1"), velmo::kCookieErrorUnrecognizedScheme);
  uint32_t error = 0;
  EXPECT_EQ(CookiesOf("http://127.0.0.6", &error), "") << "nothing was set by the refused calls";
  EXPECT_EQ(error, velmo::kCookieErrorNoMoreItems);
}

}  // namespace
