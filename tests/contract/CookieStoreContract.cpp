// The contract of the cookie store (platform/cookies/CookieStore.h), held by
// whichever backend the program links (the store of our own on Linux,
// WinINet's on Windows): set and read back, replacement, session cookies and
// removal by a past expiry, the buffer protocol and the error numbers.
//
// WinINet keeps persistent cookies in the Wine prefix between runs: each test
// removes the cookies it sets on its host first, and no two tests share a
// host.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/cookies/CookieStore.h"
#include "tests/contract/ContractPlatform.h"

namespace {

constexpr const char* kLongLived = ";expires=Sat, 01-Jan-2050 00:00:00 GMT";
constexpr const char* kExpired = ";expires=Sat, 01-Jan-2000 00:00:00 GMT";

class CookieStoreContract : public ::testing::Test {
 protected:
  // The cookie text of `url` (only those named `name` when not null), or
  // "ERROR <n>".
  static std::string Get(const char* url, const char* name = nullptr) {
    char text[1024];
    uint32_t size = sizeof text;
    const uint32_t error = velmo::InternetGetCookie(url, name, text, &size);
    if (error != 0) return "ERROR " + std::to_string(error);
    EXPECT_EQ(size, std::strlen(text)) << "the length is the text's, without its zero";
    return text;
  }
  static uint32_t Set(const char* url, const char* name, const std::string& data) {
    return velmo::InternetSetCookie(url, name, data.c_str());
  }
  static void Remove(const char* url, const char* name) {
    ASSERT_EQ(Set(url, name, std::string("x") + kExpired), 0u) << name;
  }

  contract::FreshUser user;
};

TEST_F(CookieStoreContract, PersistentCookiesAreSetReadBackAndReplaced) {
  const char* url = "http://127.0.0.2";
  Remove(url, "Norvane");
  Remove(url, "addon");
  EXPECT_EQ(Get(url), "ERROR 259");
  ASSERT_EQ(Set(url, "Norvane", std::string("7") + kLongLived), 0u);
  ASSERT_EQ(Set(url, "addon", std::string("std") + kLongLived), 0u);
  EXPECT_EQ(Get(url), "Norvane=7; addon=std");
  EXPECT_EQ(Get("http://127.0.0.2/any/page.asp?x=1"), "Norvane=7; addon=std");
  // Set again, a cookie gets the new value rather than a second cookie.
  // Where the replaced cookie goes in the text is the backend's: WinINet
  // under Wine puts it last, our store keeps its place.
  ASSERT_EQ(Set(url, "Norvane", std::string("8") + kLongLived), 0u);
  const std::string replaced = Get(url);
  EXPECT_TRUE(replaced == "Norvane=8; addon=std" || replaced == "addon=std; Norvane=8") << replaced;
}

TEST_F(CookieStoreContract, OnlyTheNamedCookieIsReadByName) {
  CONTRACT_SKIP_UNDER_WINE("InternetGetCookieA does not filter by the cookie name");
  const char* url = "http://127.0.0.7";
  Remove(url, "Norvane");
  Remove(url, "addon");
  ASSERT_EQ(Set(url, "Norvane", std::string("7") + kLongLived), 0u);
  ASSERT_EQ(Set(url, "addon", std::string("std") + kLongLived), 0u);
  EXPECT_EQ(Get(url, "addon"), "addon=std");
}

TEST_F(CookieStoreContract, SessionCookiesAndAnExpiryInThePast) {
  const char* url = "http://127.0.0.3";
  Remove(url, "visit");
  Remove(url, "keep");
  ASSERT_EQ(Set(url, "visit", "abc"), 0u);
  EXPECT_EQ(Get(url), "visit=abc");
  ASSERT_EQ(Set(url, "keep", std::string("1") + kLongLived), 0u);
  // An expiry in the past removes the cookie, a session one as well.
  Remove(url, "visit");
  EXPECT_EQ(Get(url), "keep=1");
  Remove(url, "keep");
  EXPECT_EQ(Get(url), "ERROR 259");
  // A past expiry for a cookie that does not exist stores nothing.
  Remove(url, "never");
  EXPECT_EQ(Get(url), "ERROR 259");
}

TEST_F(CookieStoreContract, MissingCookieIsNoMoreItemsAndWritesNothing) {
  char text[64] = "unchanged";
  uint32_t size = sizeof text;
  EXPECT_EQ(velmo::InternetGetCookie("http://127.0.0.4", nullptr, text, &size),
            velmo::kCookieErrorNoMoreItems);
  EXPECT_STREQ(text, "unchanged");
}

TEST_F(CookieStoreContract, SmallOrMissingBufferReportsTheSizeNeeded) {
  const char* url = "http://127.0.0.5";
  Remove(url, "addon");
  ASSERT_EQ(Set(url, "addon", std::string("mail") + kLongLived), 0u);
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
    EXPECT_STREQ(text, "unchanged") << c.what << ": nothing written when it does not fit";
  }
  // Exactly the size needed fits.
  char text[64];
  uint32_t size = needed;
  EXPECT_EQ(velmo::InternetGetCookie(url, nullptr, text, &size), 0u);
  EXPECT_STREQ(text, "addon=mail");
  EXPECT_EQ(size, needed - 1);
}

TEST_F(CookieStoreContract, NullArgumentsAndAddressesWithoutAScheme) {
  const char* url = "http://127.0.0.6";
  char text[64];
  uint32_t size = sizeof text;
  EXPECT_EQ(velmo::InternetGetCookie(nullptr, nullptr, text, &size),
            velmo::kCookieErrorInvalidParameter);
  EXPECT_EQ(velmo::InternetGetCookie(url, nullptr, text, nullptr),
            velmo::kCookieErrorInvalidParameter);
  EXPECT_EQ(velmo::InternetSetCookie(nullptr, "a", "1"), velmo::kCookieErrorInvalidParameter);
  EXPECT_EQ(velmo::InternetSetCookie(url, nullptr, "a=1"), velmo::kCookieErrorInvalidParameter);
  EXPECT_EQ(velmo::InternetSetCookie(url, "a", nullptr), velmo::kCookieErrorInvalidParameter);
  // Not an http or https address: which of the two numbers depends on how
  // far the platform reads it (WinINet finds no scheme in it; our store
  // finds no address).
  const uint32_t noAddress = velmo::InternetSetCookie("not an address", "a", "1");
  EXPECT_TRUE(noAddress == velmo::kCookieErrorInvalidUrl ||
              noAddress == velmo::kCookieErrorUnrecognizedScheme)
      << noAddress;
  EXPECT_EQ(Get(url), "ERROR 259") << "nothing was set by the refused calls";
}

}  // namespace
