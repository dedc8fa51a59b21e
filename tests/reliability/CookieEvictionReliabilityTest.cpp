// What the user keeps in the cookie store against what crowds it, through
// the shared library as a client uses it: a flood of cookies over many
// hostile sites leaves the product web site's cookies (and the affiliate id
// that SetCookies takes from them); cookies a running client keeps using
// survive another process's flood; a store of the first version far over
// the limits is brought within them, and no request carries more.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cookies/CookieStore.h"
#include "provider/VelmoReg.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/RawHttpClient.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/SqliteFile.h"
#include "tests/support/TempProfile.h"
#include "tests/support/TransferFixture.h"
#include "velmo/VelmoWeb.h"

namespace {

using testsupport::HeaderOf;
using testsupport::Script;

constexpr int64_t k2050 = 2524608000;

// The store file of `profile`, as the library finds it there.
std::string StorePath(const testsupport::TempProfile& profile) {
  return profile.root() + "/data/velmo/cookies.db";
}

int64_t NowMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

const std::string& Tool() {
  static const std::string tool = testsupport::BinDir() + "/cookie_tool";
  return tool;
}

// The "name=value" pairs of a Cookie header.
std::set<std::string> PairsOf(const std::string& header) {
  std::set<std::string> pairs;
  if (header == "(none)") return pairs;
  std::size_t start = 0;
  while (start <= header.size()) {
    const std::size_t end = header.find("; ", start);
    pairs.insert(header.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 2;
  }
  return pairs;
}

// The stored cookies, as another process lists them.
std::vector<std::string> StoredNames() {
  const auto listed = testsupport::RunProcess({Tool(), "names"});
  EXPECT_EQ(listed.exitCode, 0) << listed.err;
  std::vector<std::string> names;
  std::istringstream in(listed.out);
  for (std::string name; std::getline(in, name);) names.push_back(name);
  return names;
}

// One host-only cookie row of the first schema's columns, for INSERT.
std::string Row(const std::string& domain, const std::string& name, int64_t created) {
  return "('" + domain + "', '/', '" + name + "', 'v', 1, 0, 0, " + std::to_string(k2050) + ", " +
         std::to_string(created) + ")";
}

// 7 transfers, each through 10 redirects, every host a site of its own that
// plants 50 cookies (the most libcurl takes from one response), stored and
// for the session: 3850 cookies, more than the store holds, and each newer
// than the product web site's.
TEST(CookieEviction, AFloodOverManySitesLeavesTheProductSitesCookies) {
  testsupport::TempProfile profile;
  testsupport::ScriptedServer server;
  transfertest::ScopedEnvironment env;
  transfertest::UseAsProxy(env, server);
  env.Set("VELMO_WEB_BASE", "http://www.norvane.example");

  server.Enqueue(Script::Response(
      200, "home",
      {"Set-Cookie: Norvane=555; Max-Age=86400", "Set-Cookie: addon=std; Max-Age=86400",
       "Set-Cookie: visit=1; Domain=norvane.example; Max-Age=86400"}));
  ASSERT_EQ(transfertest::Fetch("www.norvane.example/").result, 0);

  constexpr int kTransfers = 7;
  constexpr int kRedirects = 10;
  auto host = [](int transfer, int hop) {
    return "www.f" + std::to_string(transfer) + "x" + std::to_string(hop) + ".test";
  };
  for (int transfer = 0; transfer < kTransfers; ++transfer) {
    for (int hop = 0; hop <= kRedirects; ++hop) {
      std::vector<std::string> headers;
      for (int i = 0; i < 50; ++i) {
        headers.push_back("Set-Cookie: f" + std::to_string(i) + "=" + std::string(20, 'x') +
                          (i % 2 == 1 ? "; Max-Age=86400" : ""));
      }
      if (hop < kRedirects) headers.push_back("Location: http://" + host(transfer, hop + 1) + "/");
      server.Enqueue(Script::Response(hop < kRedirects ? 302 : 200, "", headers));
    }
    const transfertest::Fetched flood = transfertest::Fetch(host(transfer, 0) + "/");
    ASSERT_EQ(flood.result, 0) << "transfer " << transfer << " status " << flood.status;
  }
  const std::vector<std::string> stored = StoredNames();
  EXPECT_LE(stored.size(), velmo::kCookiesInStore);
  EXPECT_GT(stored.size(), velmo::kCookiesInStore / 3) << "the flood did fill the store";

  ASSERT_EQ(transfertest::Fetch("www.norvane.example/page.asp").result, 0);
  const std::set<std::string> sent = PairsOf(HeaderOf(server.Requests().back(), "Cookie"));
  EXPECT_EQ(sent, (std::set<std::string>{"Norvane=555", "addon=std", "visit=1"}));

  // The first run of the client: no affiliate id stored yet, so SetCookies
  // takes the one of the site's cookie.
  CVelmoWeb web;
  web.SetCookies();
  uint32_t id = 0;
  EXPECT_GE(VELMOREG()->GetProfileLongValue(nullptr, "AffID", &id, 0), 0);
  EXPECT_EQ(id, 555u);
}

// A client keeps using its cookies while another process floods the store:
// the stored last access of cookies handed out is never far behind, so the
// other process's eviction takes the idle ones. The store starts full, every
// row backdated (the cookies in use the oldest of all), rather than waiting
// out the minute that accesses may stay in memory.
TEST(CookieEviction, CookiesInUseSurviveAnotherProcesssFlood) {
  testsupport::TempProfile profile;
  const std::string path = StorePath(profile);
  const auto made =
      testsupport::RunProcess({Tool(), "set", "http://www.made.example/", "m", "1;max-age=0"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const int64_t now = NowMicros();
  {
    testsupport::SqliteFile file(path);
    std::string sql = "BEGIN;";
    auto add = [&](const std::string& site, int64_t at) {
      for (int i = 0; i < 50; ++i) {
        sql +=
            "INSERT INTO cookies(domain, path, name, value, host_only, secure, http_only,"
            " expires, created, last_access) VALUES('www." +
            site + "', '/', 'c" + std::to_string(i) + "', 'v', 1, 0, 0, " + std::to_string(k2050) +
            ", " + std::to_string(at + i) + ", " + std::to_string(at + i) + ");";
      }
    };
    add("used.example", now - 7200000000);
    for (int k = 0; k < 59; ++k) {
      add("idle" + std::to_string(k) + ".example", now - 3600000000 + k * 1000);
    }
    file.Exec(sql + "COMMIT");
  }

  testsupport::ChildOptions options;
  options.pipeStdin = true;
  testsupport::Child client({Tool(), "hold", "http://www.used.example/"}, options);
  const std::optional<std::string> received = client.ReadLine(std::chrono::seconds(60));
  ASSERT_TRUE(received);
  EXPECT_EQ(PairsOf(*received).size(), 50u);

  const auto flood = testsupport::RunProcess({Tool(), "fill", "new", "50"});
  ASSERT_EQ(flood.exitCode, 0) << flood.err;
  const auto used = testsupport::RunProcess({Tool(), "get", "http://www.used.example/"});
  EXPECT_EQ(PairsOf(used.out.substr(0, used.out.size() - 1)).size(), 50u)
      << "the cookies in use were evicted";
  testsupport::SqliteFile file(path);
  EXPECT_EQ(file.Number("SELECT COUNT(*) FROM cookies"), 3000);
  EXPECT_EQ(file.Number("SELECT COUNT(*) FROM cookies WHERE domain = 'www.idle0.example'"), 0)
      << "the least recently used idle site goes";
  client.CloseStdin();
  EXPECT_EQ(client.Wait().code, 0);
}

// A store of 20000 cookies of one host, as the first version wrote it or as
// another program left a current one: opened, it keeps the host's 50 newest,
// and a request carries no more than those.
TEST(CookieEviction, AStoreFarOverTheLimitsIsBroughtWithinThem) {
  struct Case {
    const char* what;
    bool firstVersion;
  };
  for (const Case c : {Case{"first version", true}, Case{"current version", false}}) {
    SCOPED_TRACE(c.what);
    testsupport::TempProfile profile;
    testsupport::ScriptedServer server;
    transfertest::ScopedEnvironment env;
    transfertest::UseAsProxy(env, server);
    server.SetDefault(Script::Response(200, "ok"));
    const std::string path = StorePath(profile);
    if (c.firstVersion) {
      ASSERT_EQ(mkdir((profile.root() + "/data").c_str(), 0700) == 0 || errno == EEXIST, true);
      ASSERT_EQ(mkdir((profile.root() + "/data/velmo").c_str(), 0700), 0);
    } else {
      const auto made =
          testsupport::RunProcess({Tool(), "set", "http://www.made.example/", "m", "1;max-age=0"});
      ASSERT_EQ(made.exitCode, 0) << made.err;
    }
    {
      testsupport::SqliteFile file(path);
      std::string sql = "PRAGMA journal_mode=WAL;BEGIN;";
      if (c.firstVersion) {
        sql +=
            "CREATE TABLE cookies(domain TEXT NOT NULL, path TEXT NOT NULL, name TEXT NOT NULL,"
            " value TEXT NOT NULL, host_only INTEGER NOT NULL, secure INTEGER NOT NULL,"
            " http_only INTEGER NOT NULL, expires INTEGER NOT NULL CHECK(expires > 0),"
            " created INTEGER NOT NULL, PRIMARY KEY(domain, path, name)) WITHOUT ROWID;";
      }
      for (int i = 0; i < 20000; ++i) {
        sql +=
            "INSERT INTO cookies(domain, path, name, value, host_only, secure, http_only,"
            " expires, created) VALUES" +
            Row("www.big.example", "c" + std::to_string(i), 1700000000000000 + i) + ";";
      }
      file.Exec(sql + "COMMIT");
    }

    ASSERT_EQ(transfertest::Fetch("www.big.example/").result, 0);
    const std::set<std::string> sent = PairsOf(HeaderOf(server.Requests().back(), "Cookie"));
    EXPECT_EQ(sent.size(), velmo::kCookiesPerDomain);
    EXPECT_EQ(sent.count("c19999=v"), 1u);
    EXPECT_EQ(sent.count("c19950=v"), 1u);
    EXPECT_EQ(sent.count("c19949=v"), 0u);
    testsupport::SqliteFile file(path);
    EXPECT_EQ(file.Number("SELECT COUNT(*) FROM cookies"), 50);
    EXPECT_EQ(file.Number("SELECT user_version FROM pragma_user_version"), 3);
  }
}

}  // namespace
