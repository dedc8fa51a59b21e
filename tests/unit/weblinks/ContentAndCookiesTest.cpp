// CVelmoWeb::DownloadContent and CVelmoWeb::SetCookies against the in-memory
// provider, the real cookie store and content cache in a fresh profile, and a
// scripted server as the proxy.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/cookies/CookieStore.h"
#include "platform/http/CookieJar.h"
#include "tests/integration/TransferFixture.h"
#include "tests/support/FakeProvider.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempProfile.h"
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
    EXPECT_EQ(path.rfind(profile_.root() + "/cache/velmo/content/", 0), 0u) << path;
    EXPECT_EQ(path.size(), std::strlen(path.c_str())) << "the text ends at its zero";
  }
}

TEST_F(ContentAndCookies, AFailedDownloadReturnsItsResultAndKeepsThePath) {
  fake::State().links["DownloadContent"] = "http://www.norvane.example/content.asp";
  server_.Enqueue(Script::Response(404, "no"));
  std::string path = "previous";
  EXPECT_EQ(web_.DownloadContent("12", path), INET_E_OBJECT_NOT_FOUND);
  EXPECT_EQ(path, "previous");

  // Without a link the address is only the parameters, and the download
  // says so.
  fake::State().links.clear();
  EXPECT_EQ(web_.DownloadContent("12", path), INET_E_INVALID_URL);
  EXPECT_EQ(path, "previous");
  EXPECT_EQ(server_.Requests().size(), 1u);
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
  struct Case {
    std::vector<std::pair<const char*, const char*>> cookies;  // set in this order
    uint32_t id;
    const char* norvane;
  } cases[] = {
      {{{"a", "1"}, {"Norvane", "42"}, {"b", "2"}}, 42, "42"},
      {{{"LastAd", "9"}, {"x", "1"}}, 9, "9"},
      {{{"Norvane", "0"}, {"LastAd", "9"}}, 1, "1"},
      {{{"Norvane", "-5"}}, 4294967291u, "-5"},
      {{{"Norvane", "99999999999"}}, 2147483647u, "2147483647"},
      {{{"norvane", "42"}}, 1, "1"},
      {{}, 1, "1"},
  };
  for (const Case& c : cases) {
    testsupport::TempProfile fresh;  // an empty cookie store for each case
    fake::Reset();
    for (const auto& [name, value] : c.cookies) SetCookie(name, value);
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
