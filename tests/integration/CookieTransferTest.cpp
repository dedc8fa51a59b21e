// Cookies in transfers, through the shared library and a scripted server as
// the proxy: what a site sets is stored, sent back to that site, and never
// sent to another; what a response expires is gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/integration/TransferFixture.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/RawHttpClient.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempProfile.h"

namespace {

using testsupport::HeaderOf;
using testsupport::Script;

// The pairs of a cookie text in sorted order: cookies set by one response
// have no order among themselves.
std::string Sorted(const std::string& text) {
  std::vector<std::string> pairs;
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find("; ", start), text.size());
    pairs.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  std::sort(pairs.begin(), pairs.end());
  std::string sorted;
  for (const std::string& pair : pairs) sorted += (sorted.empty() ? "" : "; ") + pair;
  return sorted;
}

std::string StoredFor(const std::string& url) {
  const auto get = testsupport::RunProcess({testsupport::BinDir() + "/cookie_tool", "get", url});
  return get.exitCode == 0 ? get.out.substr(0, get.out.size() - 1) : get.err;
}

class CookieTransfer : public ::testing::Test {
 protected:
  void SetUp() override { transfertest::UseAsProxy(env_, server_); }

  std::string Fetch(const std::string& hostAndPath) {
    const transfertest::Fetched fetched = transfertest::Fetch(hostAndPath);
    EXPECT_EQ(fetched.result, 0) << hostAndPath << " status " << fetched.status;
    const std::vector<std::string> requests = server_.Requests();
    return requests.empty() ? std::string() : requests.back();
  }

  testsupport::TempProfile profile_;
  testsupport::ScriptedServer server_;
  transfertest::ScopedEnvironment env_;
};

TEST_F(CookieTransfer, ASitesCookieIsStoredAndSentOnlyToThatSite) {
  server_.Enqueue(Script::Response(
      200, "ok",
      {"Set-Cookie: sid=abc; Max-Age=3600; Path=/", "Set-Cookie: tab=1",
       "Set-Cookie: wide=w; Domain=site.example; Expires=Sat, 01-Jan-2050 00:00:00 GMT"}));
  server_.SetDefault(Script::Response(200, "ok"));
  EXPECT_EQ(HeaderOf(Fetch("www.site.example/login"), "Cookie"), "(none)");

  EXPECT_EQ(Sorted(HeaderOf(Fetch("www.site.example/next"), "Cookie")), "sid=abc; tab=1; wide=w");
  EXPECT_EQ(HeaderOf(Fetch("img.site.example/a.png"), "Cookie"), "wide=w");
  EXPECT_EQ(HeaderOf(Fetch("other.example/"), "Cookie"), "(none)");
  EXPECT_EQ(HeaderOf(Fetch("site.example.evil.example/"), "Cookie"), "(none)");

  // The persistent ones are in the store for every process; the session
  // cookie "tab" stays with this one.
  EXPECT_EQ(Sorted(StoredFor("http://www.site.example/")), "sid=abc; wide=w");
}

TEST_F(CookieTransfer, AResponseThatExpiresACookieRemovesIt) {
  server_.Enqueue(Script::Response(200, "ok", {"Set-Cookie: sid=abc; Max-Age=3600"}));
  server_.Enqueue(Script::Response(
      200, "ok", {"Set-Cookie: sid=gone; Expires=Sat, 01-Jan-2022 00:00:00 GMT"}));
  server_.SetDefault(Script::Response(200, "ok"));
  Fetch("www.site.example/");
  ASSERT_EQ(StoredFor("http://www.site.example/"), "sid=abc");
  EXPECT_EQ(HeaderOf(Fetch("www.site.example/logout"), "Cookie"), "sid=abc");
  EXPECT_EQ(HeaderOf(Fetch("www.site.example/"), "Cookie"), "(none)");
  EXPECT_NE(StoredFor("http://www.site.example/").find("no cookie"), std::string::npos);
}

TEST_F(CookieTransfer, CookiesGoBackInTheOrderTheyWereSet) {
  server_.Enqueue(Script::Response(200, "ok", {"Set-Cookie: zeta=1; Max-Age=600"}));
  server_.Enqueue(Script::Response(200, "ok", {"Set-Cookie: beta=2; Max-Age=600"}));
  server_.Enqueue(Script::Response(200, "ok", {"Set-Cookie: deep=3; Max-Age=600; Path=/a"}));
  server_.SetDefault(Script::Response(200, "ok"));
  Fetch("www.site.example/");
  Fetch("www.site.example/");
  Fetch("www.site.example/");
  // RFC 6265 5.4: longer paths first, then earlier creation. (libcurl, which
  // writes the header, also puts longer domains and names first; these are
  // of equal length.)
  EXPECT_EQ(HeaderOf(Fetch("www.site.example/a/b"), "Cookie"), "deep=3; zeta=1; beta=2");
}

TEST_F(CookieTransfer, ACookieFromAnotherProcessIsSent) {
  const auto set = testsupport::RunProcess({testsupport::BinDir() + "/cookie_tool", "set",
                                            "http://www.site.example/", "pref", "blue;max-age=600"});
  ASSERT_EQ(set.exitCode, 0) << set.err;
  server_.SetDefault(Script::Response(200, "ok"));
  EXPECT_EQ(HeaderOf(Fetch("www.site.example/"), "Cookie"), "pref=blue");
}

}  // namespace
