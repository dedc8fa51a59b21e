// Cookies in transfers, through the shared library and a scripted server as
// the proxy: what a site sets is stored, sent back to that site in the order
// it was set, and never sent to another; what a response expires is gone;
// a redirect to another host carries that host's cookies.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "frame/Configuration.h"
#include "platform/cookies/CookieStore.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/RawHttpClient.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempProfile.h"
#include "tests/support/TransferFixture.h"

namespace {

using testsupport::HeaderOf;
using testsupport::Script;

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

  // In the order they were set (RFC 6265 5.4 step 2).
  EXPECT_EQ(HeaderOf(Fetch("www.site.example/next"), "Cookie"), "sid=abc; tab=1; wide=w");
  EXPECT_EQ(HeaderOf(Fetch("img.site.example/a.png"), "Cookie"), "wide=w");
  EXPECT_EQ(HeaderOf(Fetch("other.example/"), "Cookie"), "(none)");
  EXPECT_EQ(HeaderOf(Fetch("site.example.evil.example/"), "Cookie"), "(none)");

  // The persistent ones are in the store for every process; the session
  // cookie "tab" stays with this one.
  EXPECT_EQ(StoredFor("http://www.site.example/"), "sid=abc; wide=w");
}

// Host names compare without case (RFC 6265 5.1.3).
TEST_F(CookieTransfer, AHostWrittenInCapitalsGetsTheCookiesOfItsName) {
  server_.Enqueue(Script::Response(200, "ok", {"Set-Cookie: sid=abc; Max-Age=3600"}));
  server_.Enqueue(Script::Response(200, "ok", {"Set-Cookie: up=1; Max-Age=3600"}));
  server_.SetDefault(Script::Response(200, "ok"));
  Fetch("www.site.example/login");
  EXPECT_EQ(HeaderOf(Fetch("WWW.Site.Example/next"), "Cookie"), "sid=abc");
  EXPECT_EQ(HeaderOf(Fetch("www.site.example/again"), "Cookie"), "sid=abc; up=1");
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
  // RFC 6265 5.4: longer paths first, then earlier creation.
  EXPECT_EQ(HeaderOf(Fetch("www.site.example/a/b"), "Cookie"), "deep=3; zeta=1; beta=2");
}

TEST_F(CookieTransfer, TheCookiesOfOneResponseGoBackInHeaderOrder) {
  // RFC 6265 5.4: cookies of equal path length go by creation, and one
  // response creates its cookies in the order of its headers, whether they
  // are kept for the session or stored.
  server_.Enqueue(Script::Response(
      200, "ok", {"Set-Cookie: b=1", "Set-Cookie: c=2; Max-Age=600", "Set-Cookie: a=3"}));
  server_.SetDefault(Script::Response(200, "ok"));
  Fetch("www.site.example/");
  EXPECT_EQ(HeaderOf(Fetch("www.site.example/"), "Cookie"), "b=1; c=2; a=3");
  EXPECT_EQ(StoredFor("http://www.site.example/"), "c=2");
}

TEST_F(CookieTransfer, ARedirectToAnotherHostSendsThatHostsCookies) {
  const std::string tool = testsupport::BinDir() + "/cookie_tool";
  for (const auto& [url, name, data] :
       {std::tuple<const char*, const char*, const char*>{"http://b.example/", "pref",
                                                          "blue;max-age=600"},
        {"http://a.example/", "mine", "a;max-age=600"},
        {"http://x.site.example/", "shared", "old;domain=site.example;max-age=600"}}) {
    const auto set = testsupport::RunProcess({tool, "set", url, name, data});
    ASSERT_EQ(set.exitCode, 0) << set.err;
  }
  server_.Enqueue(Script::Response(302, "", {"Location: http://b.example/next"}));
  server_.Enqueue(Script::Response(200, "ok"));
  Fetch("a.example/start");
  std::vector<std::string> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(HeaderOf(requests[0], "Cookie"), "mine=a");
  EXPECT_NE(requests[1].find("GET http://b.example/next HTTP/1.1\r\n"), std::string::npos)
      << requests[1];
  EXPECT_EQ(HeaderOf(requests[1], "Cookie"), "pref=blue");

  // A cookie that the redirect itself sets goes on, not the stored copy it
  // replaces.
  server_.Enqueue(Script::Response(302, "",
                                   {"Set-Cookie: shared=new; Domain=site.example; Max-Age=600",
                                    "Location: http://b.site.example/next"}));
  server_.Enqueue(Script::Response(200, "ok"));
  Fetch("a.site.example/start");
  requests = server_.Requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(HeaderOf(requests[2], "Cookie"), "shared=old");
  EXPECT_EQ(HeaderOf(requests[3], "Cookie"), "shared=new");
  EXPECT_EQ(StoredFor("http://c.site.example/"), "shared=new");
}

// Each request of a redirect chain carries the cookies of its own address:
// what the hop before set for a path goes to a request within that path, and
// nothing of one host goes with a redirect to another.
TEST_F(CookieTransfer, EachRedirectCarriesTheCookiesOfItsOwnAddress) {
  const auto set = testsupport::RunProcess({testsupport::BinDir() + "/cookie_tool", "set",
                                            "http://a.example/", "mine", "a;max-age=600"});
  ASSERT_EQ(set.exitCode, 0) << set.err;
  server_.Enqueue(Script::Response(
      302, "", {"Set-Cookie: deep=1; Path=/a; Max-Age=600", "Location: http://a.example/a/b"}));
  server_.Enqueue(Script::Response(302, "", {"Location: http://b.example/a/b"}));
  server_.Enqueue(Script::Response(302, "", {"Location: http://a.example/other"}));
  server_.Enqueue(Script::Response(200, "ok"));
  Fetch("a.example/start");
  const std::vector<std::string> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 4u);
  const char* const expected[][2] = {
      {"GET http://a.example/start ", "mine=a"},
      {"GET http://a.example/a/b ", "deep=1; mine=a"},
      {"GET http://b.example/a/b ", "(none)"},
      {"GET http://a.example/other ", "mine=a"},
  };
  for (std::size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].rfind(expected[i][0], 0), 0u) << requests[i];
    EXPECT_EQ(HeaderOf(requests[i], "Cookie"), expected[i][1]) << expected[i][0];
  }
}

// A cookie that a redirect removes is neither sent on nor stored, whichever
// way the response expires it.
TEST_F(CookieTransfer, ACookieARedirectRemovesIsGone) {
  const char* const removals[] = {"Max-Age=0", "Max-Age=-1",
                                  "Expires=Thu, 01-Jan-1970 00:00:01 GMT"};
  server_.SetDefault(Script::Response(200, "ok"));
  for (const char* removal : removals) {
    SCOPED_TRACE(removal);
    server_.Enqueue(
        Script::Response(200, "ok", {"Set-Cookie: sid=abc; Max-Age=600", "Set-Cookie: tab=1"}));
    Fetch("www.site.example/");
    ASSERT_EQ(StoredFor("http://www.site.example/"), "sid=abc");
    server_.Enqueue(Script::Response(
        302, "",
        {std::string("Set-Cookie: sid=; ") + removal, std::string("Set-Cookie: tab=; ") + removal,
         "Location: http://www.site.example/next"}));
    const std::string last = Fetch("www.site.example/logout");
    EXPECT_EQ(HeaderOf(last, "Cookie"), "(none)") << last;
    EXPECT_NE(StoredFor("http://www.site.example/").find("no cookie"), std::string::npos);
  }
}

// A response that is not secure sets no Secure cookie, and cannot replace or
// remove one (RFC 6265bis 5.7 step 16), at its path or within it, through
// the host or a domain around it; a cookie of another name it sets.
TEST_F(CookieTransfer, APlainResponseLeavesSecureCookiesAlone) {
  const std::string tool = testsupport::BinDir() + "/cookie_tool";
  const auto set = testsupport::RunProcess(
      {tool, "set", "https://www.site.example/", "sid", "safe;secure;max-age=600"});
  ASSERT_EQ(set.exitCode, 0) << set.err;
  server_.Enqueue(Script::Response(
      200, "ok",
      {"Set-Cookie: sid=evil; Max-Age=600", "Set-Cookie: sid=evil; Path=/deeper; Max-Age=600",
       "Set-Cookie: sid=evil; Domain=site.example; Max-Age=600",
       "Set-Cookie: flag=1; Secure; Max-Age=600", "Set-Cookie: other=1; Max-Age=600"}));
  server_.Enqueue(Script::Response(200, "ok", {"Set-Cookie: sid=; Max-Age=0"}));
  server_.SetDefault(Script::Response(200, "ok"));
  EXPECT_EQ(HeaderOf(Fetch("www.site.example/"), "Cookie"), "(none)") << "Secure, to https only";
  Fetch("www.site.example/");
  EXPECT_EQ(StoredFor("https://www.site.example/deeper/x"), "sid=safe; other=1");
  EXPECT_EQ(HeaderOf(Fetch("www.site.example/deeper/x"), "Cookie"), "other=1");
}

// Of one response, the first 50 Set-Cookie lines are taken and the rest are
// ignored, as by libcurl's cookie engine: a later line cannot push out an
// earlier cookie of the same response.
TEST_F(CookieTransfer, AResponseSetsAtMostFiftyCookies) {
  std::vector<std::string> lines;
  for (int i = 0; i < 60; ++i) lines.push_back("Set-Cookie: c" + std::to_string(i) + "=1");
  server_.Enqueue(Script::Response(200, "ok", lines));
  server_.SetDefault(Script::Response(200, "ok"));
  Fetch("www.site.example/");
  const std::string sent = HeaderOf(Fetch("www.site.example/"), "Cookie");
  EXPECT_EQ(sent.rfind("c0=1; ", 0), 0u) << sent;
  EXPECT_NE(sent.find("; c49=1"), std::string::npos) << sent;
  EXPECT_EQ(sent.find("c50="), std::string::npos) << sent;
}

TEST_F(CookieTransfer, RedirectsAcrossHostsStillEndAfterTen) {
  server_.SetDefault(Script::Response(302, "", {"Location: http://loop.example/again"}));
  for (int i = 0; i < 11; i += 2) {
    server_.Enqueue(
        Script::Response(302, "", {"Location: http://h" + std::to_string(i + 1) + ".example/"}));
    server_.Enqueue(
        Script::Response(302, "", {"Location: http://h" + std::to_string(i + 2) + ".example/"}));
  }
  const transfertest::Fetched fetched = transfertest::Fetch("h0.example/");
  EXPECT_EQ(fetched.result, E_NET_EXCEPTION);
  EXPECT_EQ(fetched.status, 12156u);  // ERROR_HTTP_REDIRECT_FAILED
  EXPECT_EQ(server_.Requests().size(), 11u) << "the request and ten redirects";
}

TEST_F(CookieTransfer, ACookieFromAnotherProcessIsSent) {
  const auto set = testsupport::RunProcess({testsupport::BinDir() + "/cookie_tool", "set",
                                            "http://www.site.example/", "pref", "blue;max-age=600"});
  ASSERT_EQ(set.exitCode, 0) << set.err;
  server_.SetDefault(Script::Response(200, "ok"));
  EXPECT_EQ(HeaderOf(Fetch("www.site.example/"), "Cookie"), "pref=blue");
}

// The store keeps what it read for a host in memory: the very next request
// after another process changed the file, with none of this process's own
// between, still sends the file's cookies.
TEST_F(CookieTransfer, TheNextRequestSeesWhatAnotherProcessChanged) {
  struct Step {
    const char* name;
    const char* data;  // set by another process
    const char* sent;  // the next request's Cookie header, "(none)" for none
  };
  const Step steps[] = {
      {"pref", "blue;max-age=600", "pref=blue"},
      {"pref", "green;max-age=600", "pref=green"},
      {"size", "9;max-age=600", "pref=green; size=9"},
      {"pref", ";max-age=0", "size=9"},
      {"size", ";expires=Thu, 01-Jan-1970 00:00:01 GMT", "(none)"},
  };
  server_.SetDefault(Script::Response(200, "ok"));
  EXPECT_EQ(HeaderOf(Fetch("www.site.example/"), "Cookie"), "(none)");
  for (const Step& step : steps) {
    const auto set = testsupport::RunProcess(
        {testsupport::BinDir() + "/cookie_tool", "set", "http://www.site.example/", step.name,
         step.data});
    ASSERT_EQ(set.exitCode, 0) << set.err;
    EXPECT_EQ(HeaderOf(Fetch("www.site.example/"), "Cookie"), step.sent) << step.name << step.data;
    EXPECT_EQ(HeaderOf(Fetch("www.site.example/"), "Cookie"), step.sent) << "again";
  }
}

// This program links libvelmoweb and libvelmo_internal as velmo does, so the
// listing of `velmo cookies` (the store's InternetGetCookie at the web site
// base address) sees what a transfer has just set, session cookies included,
// and the next transfer sends what the store was given.
TEST_F(CookieTransfer, TheCliListingAndTheTransfersShareOneStore) {
  env_.Set("VELMO_WEB_BASE", "http://www.site.example");
  server_.Enqueue(Script::Response(200, "ok", {"Set-Cookie: web=1"}));
  server_.SetDefault(Script::Response(200, "ok"));
  Fetch("www.site.example/");

  char text[256] = {};
  uint32_t size = sizeof text;
  ASSERT_EQ(velmo::InternetGetCookie(velmo::WebBaseAddress().c_str(), nullptr, text, &size), 0u);
  EXPECT_STREQ(text, "web=1");

  ASSERT_EQ(velmo::InternetSetCookie("http://www.site.example/", "cli", "2"), 0u);
  EXPECT_EQ(HeaderOf(Fetch("www.site.example/next"), "Cookie"), "web=1; cli=2");
}

}  // namespace
