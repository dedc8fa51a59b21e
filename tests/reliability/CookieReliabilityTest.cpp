// A hostile server against the cookie jar: every response plants 50 cookies
// (the most libcurl takes from one response), over ten redirects a call, on
// new host names of one site at each call, and one chain breaks off midway.
// The site keeps kCookiesPerDomain in all, however many of its hosts set
// them; every request carries a bounded number of cookies, and the cookie of
// a site in use between the attacks survives them. (The flood over many
// sites is in CookieEvictionReliabilityTest.cpp.)
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cookies/CookieStore.h"
#include "platform/cookies/CookieStoreSqlite.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/RawHttpClient.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempProfile.h"
#include "tests/support/TransferFixture.h"

namespace {

using testsupport::HeaderOf;
using testsupport::Script;

constexpr int kCalls = 12;
constexpr int kRedirects = 10;
constexpr int kCookiesPerResponse = 50;
constexpr int kBrokenCall = 5;  // its last response is a reset

// One response's cookies: mostly for its host, stored or for the session,
// and a few for the whole hostile domain.
std::vector<std::string> PlantedCookies(int call, int hop) {
  std::vector<std::string> headers;
  for (int i = 0; i < kCookiesPerResponse; ++i) {
    std::string header = "Set-Cookie: c" + std::to_string(call) + "_" + std::to_string(hop) + "_" +
                         std::to_string(i) + "=planted";
    if (i % 10 == 0) {
      header += "; Domain=evil.test; Max-Age=86400";
    } else if (i % 2 == 1) {
      header += "; Max-Age=86400";
    }
    headers.push_back(header);
  }
  return headers;
}

std::string HopHost(int call, int hop) {
  return "h" + std::to_string(hop) + ".c" + std::to_string(call) + ".evil.test";
}

std::size_t PairsIn(const std::string& cookieHeader) {
  if (cookieHeader == "(none)") return 0;
  std::size_t pairs = 1;
  for (std::size_t at = cookieHeader.find("; "); at != std::string::npos;
       at = cookieHeader.find("; ", at + 2)) {
    ++pairs;
  }
  return pairs;
}

TEST(CookieReliability, AHostileServerCannotOverfillTheJar) {
  testsupport::TempProfile profile;
  testsupport::ScriptedServer server;
  transfertest::ScopedEnvironment env;
  transfertest::UseAsProxy(env, server);
  server.SetDefault(Script::Response(200, "ok"));
  ASSERT_EQ(velmo::InternetSetCookie("http://www.norvane.example/", "Norvane", "42;max-age=86400"),
            0u);

  for (int call = 0; call < kCalls; ++call) {
    for (int hop = 0; hop <= kRedirects; ++hop) {
      std::vector<std::string> headers = PlantedCookies(call, hop);
      if (hop == kRedirects && call == kBrokenCall) {
        server.Enqueue(Script().Send(Script::Head(200, 100, headers) + "cut").Reset());
        continue;
      }
      if (hop < kRedirects) headers.push_back("Location: http://" + HopHost(call, hop + 1) + "/");
      server.Enqueue(Script::Response(hop < kRedirects ? 302 : 200, "", headers));
    }
    const transfertest::Fetched attack = transfertest::Fetch(HopHost(call, 0) + "/");
    if (call == kBrokenCall) {
      EXPECT_NE(attack.result, 0);
    } else {
      EXPECT_EQ(attack.result, 0) << "call " << call << " status " << attack.status;
    }
    // The site in use between the attacks.
    ASSERT_EQ(transfertest::Fetch("www.norvane.example/").result, 0);
    EXPECT_EQ(HeaderOf(server.Requests().back(), "Cookie"), "Norvane=42") << "call " << call;
  }

  // Each request carried what the jar holds for its host, which a response
  // changes before the next request is built: at most one site's quota, and
  // at least the domain-wide cookies the previous response set.
  const std::vector<std::string> requests = server.Requests();
  ASSERT_EQ(requests.size(), static_cast<std::size_t>(kCalls * (kRedirects + 2)));
  std::size_t most = 0;
  for (const std::string& request : requests)
    most = std::max(most, PairsIn(HeaderOf(request, "Cookie")));
  EXPECT_LE(most, velmo::kCookiesPerDomain);
  EXPECT_GE(most, static_cast<std::size_t>(kCookiesPerResponse / 10))
      << "the hostile domain's cookies did go back";

  // The jar of this process, stored and session cookies: the hostile site
  // within its one quota, over all of its hosts.
  std::vector<velmo::StoredCookie> all;
  ASSERT_EQ(velmo::SqliteCookieJar::Instance().Unexpired(nullptr, velmo::NowSeconds(), &all), 0u);
  std::map<std::string, std::size_t> perDomain;
  for (const velmo::StoredCookie& stored : all) ++perDomain[stored.cookie.domain];
  EXPECT_EQ(all.size(), velmo::kCookiesPerDomain + 1) << "the hostile site's and Norvane";
  for (const auto& [domain, count] : perDomain)
    EXPECT_LE(count, velmo::kCookiesPerDomain) << domain;
  EXPECT_EQ(perDomain["www.norvane.example"], 1u);
  // The newest attack's cookies are there, the oldest ones gone.
  EXPECT_GT(perDomain[HopHost(kCalls - 1, kRedirects)], 0u);
  EXPECT_EQ(perDomain.count(HopHost(0, 0)), 0u);

  // The file, read by another process, holds the stored part of it.
  const auto listed = testsupport::RunProcess({testsupport::BinDir() + "/cookie_tool", "names"});
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  std::istringstream names(listed.out);
  std::set<std::string> stored;
  for (std::string name; std::getline(names, name);) stored.insert(name);
  EXPECT_GT(stored.size(), 1u);
  EXPECT_LE(stored.size(), velmo::kCookiesPerDomain + 1);
  EXPECT_EQ(stored.count("Norvane"), 1u);
}

}  // namespace
