// CVelmoWeb::DownloadContent and CVelmoWeb::SetCookies against the in-memory
// provider, the real cookie store and content cache in a fresh profile, and a
// scripted server as the proxy.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/cookies/CookieJar.h"
#include "platform/cookies/CookieStore.h"
#include "tests/support/FakeProvider.h"
#include "tests/support/RawHttpClient.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempProfile.h"
#include "tests/support/TransferFixture.h"
#include "velmo/VelmoWeb.h"

namespace {

using testsupport::Script;

constexpr const char* kBase = "http://www.norvane.example";
constexpr int64_t kExpiry2050 = 2524608000;  // Sat, 01-Jan-2050 00:00:00 GMT

std::string RequestLine(const std::string& head) { return head.substr(0, head.find("\r\n")); }

class ContentAndCookies : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::Reset();
    env_.Set("VELMO_WEB_BASE", kBase);
    transfertest::UseAsProxy(env_, server_);
  }

  // The cookie text of the base address, or "ERROR n".
  static std::string CookiesOfBase() {
    char text[4096];
    uint32_t size = sizeof text;
    const uint32_t error = velmo::InternetGetCookie(kBase, nullptr, text, &size);
    return error == 0 ? std::string(text) : "ERROR " + std::to_string(error);
  }
  static void SetCookie(const char* name, const std::string& value) {
    ASSERT_EQ(velmo::InternetSetCookie(kBase, name, (value + ";max-age=600").c_str()), 0u) << name;
  }
  static uint32_t* StoredId() {
    auto& numbers = fake::State().numbers;
    const auto found = numbers.find("profile/AffID");
    return found == numbers.end() ? nullptr : &found->second;
  }

  testsupport::TempProfile profile_;
  testsupport::ScriptedServer server_;
  transfertest::ScopedEnvironment env_;
  CVelmoWeb web_;
};

TEST_F(ContentAndCookies, DownloadAddresses) {
  struct Case {
    const char* link;
    const char* item;
    const char* requested;
  } cases[] = {
      {"http://www.norvane.example/content.asp", "12",
       "http://www.norvane.example/content.asp?type=client&itemId='12'"},
      {"http://www.norvane.example/content.asp", "",
       "http://www.norvane.example/content.asp?type=client&itemId=''"},
      {"http://www.norvane.example/content.asp", nullptr,
       "http://www.norvane.example/content.asp?type=client&itemId=''"},
      // The item goes in unchanged; the blank is escaped only on the wire.
      {"http://www.norvane.example/content.asp", "a&b c",
       "http://www.norvane.example/content.asp?type=client&itemId='a&b%20c'"},
      {"http://www.norvane.example/content.asp?type=server", "12",
       "http://www.norvane.example/content.asp?type=server&itemId='12'"},
      {"http://www.norvane.example/get.asp?lang=9", "12",
       "http://www.norvane.example/get.asp?lang=9&type=client&itemId='12'"},
      {"http://www.norvane.example/get.asp?itemId='1'&x=1", "12",
       "http://www.norvane.example/get.asp?itemId='1'&x=1&type=client"},
  };
  server_.SetDefault(Script::Response(200, "content"));
  for (const Case& c : cases) {
    fake::State().links["DownloadContent"] = c.link;
    std::string path = "previous";
    ASSERT_EQ(web_.DownloadContent(c.item, path), 0) << c.requested;
    EXPECT_EQ(RequestLine(server_.Requests().back()), std::string("GET ") + c.requested + " HTTP/1.1");
    EXPECT_EQ(testsupport::HeaderOf(server_.Requests().back(), "User-Agent"),
              "Norvane Browser 1.0");
    EXPECT_EQ(path.rfind(profile_.root() + "/cache/velmo/content/", 0), 0u) << path;
    EXPECT_EQ(path.size(), std::strlen(path.c_str())) << "the text ends at its zero";
  }
}

TEST_F(ContentAndCookies, AFailedDownloadReturnsItsResultAndKeepsThePath) {
  // The download is given room for 260 characters; a longer previous path is
  // kept whole as well.
  for (const std::string& previous : {std::string("previous"), std::string(300, 'p')}) {
    fake::State().links["DownloadContent"] = "http://www.norvane.example/content.asp";
    server_.Enqueue(Script::Response(404, "no"));
    std::string path = previous;
    EXPECT_EQ(web_.DownloadContent("12", path), INET_E_OBJECT_NOT_FOUND);
    EXPECT_EQ(path, previous);

    // Without a link the address is only the parameters, and the download
    // says so.
    fake::State().links.clear();
    EXPECT_EQ(web_.DownloadContent("12", path), INET_E_INVALID_URL);
    EXPECT_EQ(path, previous);
  }
  EXPECT_EQ(server_.Requests().size(), 2u);
}

TEST_F(ContentAndCookies, AStoredIdIsSetWithoutReadingCookies) {
  fake::State().numbers["profile/AffID"] = 7;
  SetCookie("Norvane", "42");
  web_.SetCookies();
  EXPECT_EQ(fake::CountCalls("SetProfileLongValue"), 0u);
  EXPECT_EQ(*StoredId(), 7u);
  EXPECT_EQ(CookiesOfBase(), "Norvane=7; addon=std");
}

TEST_F(ContentAndCookies, WithoutAStoredIdTheCookiesGiveIt) {
  // "Norvane=42; filler=" and a value: a cookie text of `size` bytes.
  auto textOfSize = [](std::size_t size) { return std::string(size - 19, 'f'); };
  struct Case {
    std::vector<std::pair<std::string, std::string>> cookies;  // set in this order
    uint32_t id;
    const char* norvane;
    std::optional<uint32_t> storedId = std::nullopt;  // "AffID" before the call
  } cases[] = {
      {{{"a", "1"}, {"Norvane", "42"}, {"b", "2"}}, 42, "42"},
      {{{"LastAd", "9"}, {"x", "1"}}, 9, "9"},
      {{{"Norvane", "0"}, {"LastAd", "9"}}, 1, "1"},
      {{{"Norvane", "-5"}}, 4294967291u, "-5"},
      {{{"Norvane", "99999999999"}}, 2147483647u, "2147483647"},
      {{{"norvane", "42"}}, 1, "1"},
      {{}, 1, "1"},
      // A stored 0 is no id.
      {{{"Norvane", "42"}}, 42, "42", 0u},
      // The 1024-byte buffer holds a text of 1023 bytes and its zero.
      {{{"Norvane", "42"}, {"filler", textOfSize(1023)}}, 42, "42"},
      {{{"Norvane", "42"}, {"filler", textOfSize(1024)}}, 1, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cookies.empty() ? "no cookies" : c.cookies.back().first);
    testsupport::TempProfile fresh;  // an empty cookie store for each case
    fake::Reset();
    if (c.storedId) fake::State().numbers["profile/AffID"] = *c.storedId;
    for (const auto& [name, value] : c.cookies) SetCookie(name.c_str(), value);
    web_.SetCookies();
    ASSERT_NE(StoredId(), nullptr);
    EXPECT_EQ(*StoredId(), c.id);
    char text[64];
    uint32_t size = sizeof text;
    ASSERT_EQ(velmo::InternetGetCookie(kBase, "Norvane", text, &size), 0u);
    EXPECT_EQ(std::string(text), std::string("Norvane=") + c.norvane);
  }
}

TEST_F(ContentAndCookies, AStoreThatCannotBeReadCountsAsNoId) {
  SetCookie("Norvane", "42");
  fake::State().failReads = true;
  web_.SetCookies();
  fake::State().failReads = false;
  EXPECT_EQ(*StoredId(), 42u);
}

TEST_F(ContentAndCookies, ACookieTextTooLongForTheBufferGivesOne) {
  SetCookie("Norvane", "42");
  SetCookie("filler", std::string(1100, 'f'));
  web_.SetCookies();
  EXPECT_EQ(*StoredId(), 1u);
}

TEST_F(ContentAndCookies, BothCookiesExpireIn2050AndFollowTheAddonName) {
  fake::State().addonName = "";
  web_.SetCookies();
  EXPECT_EQ(CookiesOfBase(), "Norvane=1; addon=");
  fake::State().addonName = "gold";
  web_.SetCookies();
  EXPECT_EQ(CookiesOfBase(), "Norvane=1; addon=gold");
  std::vector<velmo::Cookie> cookies = velmo::ProcessCookieJar().ForHost("www.norvane.example", 0);
  ASSERT_EQ(cookies.size(), 2u);
  for (const velmo::Cookie& cookie : cookies) {
    EXPECT_EQ(cookie.expires, kExpiry2050) << cookie.name;
    EXPECT_EQ(cookie.domain, "www.norvane.example");
    EXPECT_FALSE(cookie.includeSubdomains);
    EXPECT_EQ(cookie.path, "/");
  }
}

// The add-on name is the "addon" cookie's value and nothing more: what would
// end the value or the header line is written as %XX, so no name adds an
// attribute. A name too long for a cookie leaves no stale one behind.
TEST_F(ContentAndCookies, TheAddonNameIsTheCookieValueOnly) {
  struct Case {
    std::string name;
    const char* value;  // null: no "addon" cookie
  } cases[] = {
      {"gold", "gold"},
      {"x;domain=example", "x%3Bdomain=example"},
      {"x; secure", "x%3B secure"},
      {"x;path=/elsewhere", "x%3Bpath=/elsewhere"},
      {"x;max-age=0", "x%3Bmax-age=0"},
      {"x;expires=Thu, 01-Jan-1970 00:00:00 GMT", "x%3Bexpires=Thu, 01-Jan-1970 00:00:00 GMT"},
      {"a\r\nSet-Cookie: b=1", "a%0D%0ASet-Cookie: b=1"},
      {std::string("t\tz\x7f\x01", 5), "t%09z%7F%01"},
      {"100%;", "100%25%3B"},
      {"bl\xc3\xa5", "bl\xc3\xa5"},
      // "addon=" and the value: at most 4096 bytes.
      {std::string(4091, 'n'), nullptr},
      {std::string(4092, 'n'), nullptr},
      {std::string(4090, 'n') + ";", nullptr},
  };
  cases[10].value = cases[10].name.c_str();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 40));
    testsupport::TempProfile fresh;
    fake::Reset();
    SetCookie("addon", "stale");
    fake::State().addonName = c.name;
    web_.SetCookies();
    // "addon" keeps the place of the stale one it replaces.
    const std::string expected =
        c.value == nullptr ? "Norvane=1" : std::string("addon=") + c.value + "; Norvane=1";
    char text[8192];
    uint32_t size = sizeof text;
    ASSERT_EQ(velmo::InternetGetCookie(kBase, nullptr, text, &size), 0u);
    EXPECT_EQ(std::string(text), expected);
    // On the base address's host and path, for http too, and nowhere else.
    const std::vector<velmo::Cookie> cookies =
        velmo::ProcessCookieJar().ForHost("www.norvane.example", 0);
    ASSERT_EQ(cookies.size(), c.value == nullptr ? 1u : 2u);
    for (const velmo::Cookie& cookie : cookies) {
      EXPECT_EQ(cookie.domain, "www.norvane.example");
      EXPECT_FALSE(cookie.includeSubdomains);
      EXPECT_EQ(cookie.path, "/");
      EXPECT_FALSE(cookie.secure);
      EXPECT_EQ(cookie.expires, kExpiry2050);
    }
    EXPECT_TRUE(velmo::ProcessCookieJar().ForHost("example", 0).empty());
  }
}

TEST_F(ContentAndCookies, TheCookiesGoWithRequestsToTheWebSite) {
  web_.SetCookies();
  server_.SetDefault(Script::Response(200, "ok"));
  fake::State().links["DownloadContent"] = "http://www.norvane.example/content.asp";
  std::string path;
  ASSERT_EQ(web_.DownloadContent("12", path), 0);
  const std::string head = server_.Requests().back();
  EXPECT_NE(head.find("\r\nCookie: Norvane=1; addon=std\r\n"), std::string::npos) << head;
}

}  // namespace
