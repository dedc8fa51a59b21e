// The process jar's bounds (RFC 6265 5.3 step 12, 6.1): which cookies a
// request loads, the limits per site and in all, and what is evicted
// first: expired cookies, then the least recently used, the product web
// site's last. On a real SQLite file in a fresh profile per test; times are
// given, not read from a clock, except for the stored accesses.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/cookies/CookieJar.h"
#include "platform/cookies/CookieRules.h"
#include "platform/cookies/CookieStore.h"
#include "platform/cookies/CookieStoreSqlite.h"
#include "tests/support/SqliteFile.h"
#include "tests/support/TempProfile.h"
#include "tests/support/TransferFixture.h"

namespace {

constexpr int64_t kFarFuture = 2524608000;  // 2050

velmo::Cookie MakeCookie(const std::string& domain, const std::string& name,
                         int64_t expires = kFarFuture) {
  velmo::Cookie cookie;
  cookie.domain = domain;
  cookie.path = "/";
  cookie.name = name;
  cookie.value = "v";
  cookie.expires = expires;
  return cookie;
}

// `count` cookies "<prefix>0".. on `domain`.
std::vector<velmo::Cookie> Cookies(const std::string& domain, const std::string& prefix, int count,
                                   int64_t expires = kFarFuture) {
  std::vector<velmo::Cookie> cookies;
  for (int i = 0; i < count; ++i)
    cookies.push_back(MakeCookie(domain, prefix + std::to_string(i), expires));
  return cookies;
}

// Every cookie in the jar (stored and this process's session ones), counted
// by domain.
std::map<std::string, std::size_t> CountByDomain() {
  std::vector<velmo::StoredCookie> all;
  EXPECT_EQ(velmo::SqliteCookieJar::Instance().Unexpired(nullptr, 0, &all), 0u);
  std::map<std::string, std::size_t> counts;
  for (const velmo::StoredCookie& stored : all) ++counts[stored.cookie.domain];
  return counts;
}

std::size_t Total(const std::map<std::string, std::size_t>& counts) {
  std::size_t total = 0;
  for (const auto& entry : counts) total += entry.second;
  return total;
}

std::vector<std::string> Names(const std::vector<velmo::Cookie>& cookies) {
  std::vector<std::string> names;
  for (const velmo::Cookie& cookie : cookies) names.push_back(cookie.name);
  return names;
}

class CookieLimits : public ::testing::Test {
 protected:
  velmo::CookieJar& jar_ = velmo::ProcessCookieJar();
  testsupport::TempProfile profile_;
};

TEST_F(CookieLimits, ARequestGetsTheCookiesOfItsHostAndParentDomainsOnly) {
  velmo::Cookie session = MakeCookie("www.site.example", "session", 0);
  jar_.Apply({MakeCookie("www.site.example", "host"), MakeCookie("site.example", "parent"),
              MakeCookie("example", "suffix"), MakeCookie("img.site.example", "sibling"),
              MakeCookie("a.www.site.example", "child"), MakeCookie("other.example", "other"),
              MakeCookie("notsite.example", "lookalike"), session,
              MakeCookie("other.example", "othersession", 0)},
             {}, 1000);
  EXPECT_EQ(Names(jar_.ForHost("www.site.example", 1000)),
            (std::vector<std::string>{"host", "parent", "suffix", "session"}));
  EXPECT_EQ(Names(jar_.ForHost("site.example", 1000)),
            (std::vector<std::string>{"parent", "suffix"}));
  EXPECT_TRUE(jar_.ForHost("unknown.test", 1000).empty());
  // An IP address has no parent domains.
  jar_.Apply({MakeCookie("10.0.0.1", "ip"), MakeCookie("0.0.1", "part")}, {}, 1000);
  EXPECT_EQ(Names(jar_.ForHost("10.0.0.1", 1000)), (std::vector<std::string>{"ip"}));
}

TEST_F(CookieLimits, ADomainKeepsItsFiftyMostRecentlyUsed) {
  jar_.Apply(Cookies("site.example", "c", 50), {}, 1000);
  // Set again later: now the most recently used, in its old place.
  jar_.Apply({MakeCookie("site.example", "c0")}, {}, 2000);
  jar_.Apply({MakeCookie("site.example", "new")}, {}, 3000);
  std::vector<std::string> names = Names(jar_.ForHost("site.example", 3000));
  ASSERT_EQ(names.size(), velmo::kCookiesPerDomain);
  EXPECT_EQ(names.front(), "c0");
  EXPECT_EQ(names[1], "c2") << "c1, the least recently used, goes";
  EXPECT_EQ(names.back(), "new");

  // Of one response's cookies beyond the limit, the last ones set stay.
  jar_.Apply(Cookies("burst.example", "b", 60), {}, 4000);
  names = Names(jar_.ForHost("burst.example", 4000));
  ASSERT_EQ(names.size(), velmo::kCookiesPerDomain);
  EXPECT_EQ(names.front(), "b10");
  EXPECT_EQ(names.back(), "b59");
  // Session cookies count with the stored ones.
  jar_.Apply(Cookies("burst.example", "s", 5, 0), {}, 5000);
  EXPECT_EQ(CountByDomain()["burst.example"], velmo::kCookiesPerDomain);
  EXPECT_EQ(Names(jar_.ForHost("burst.example", 5000)).front(), "b15");
}

TEST_F(CookieLimits, TheJarEvictsExpiredCookiesFirstThenTheLeastRecentlyUsed) {
  // 60 domains of 50: the jar is full. d0 is set first but used last; the
  // cookies of d1 expire at 1500.
  for (int d = 0; d < 60; ++d) {
    const std::string domain = "d" + std::to_string(d) + ".example";
    jar_.Apply(Cookies(domain, "c", 50, d == 1 ? 1500 : kFarFuture), {}, 1000 + d);
  }
  ASSERT_EQ(Total(CountByDomain()), velmo::kCookiesInStore);
  EXPECT_EQ(jar_.ForHost("d0.example", 1400).size(), 50u);  // d0 used now

  jar_.Apply(Cookies("new.example", "c", 50), {}, 2000);
  std::map<std::string, std::size_t> counts = CountByDomain();
  EXPECT_EQ(Total(counts), velmo::kCookiesInStore);
  EXPECT_EQ(counts.count("d1.example"), 0u) << "expired ones go first";
  EXPECT_EQ(counts["d2.example"], 50u);

  jar_.Apply(Cookies("newer.example", "c", 30), {}, 3000);
  counts = CountByDomain();
  EXPECT_EQ(Total(counts), velmo::kCookiesInStore);
  EXPECT_EQ(counts["d0.example"], 50u) << "used recently";
  EXPECT_EQ(counts["d2.example"], 20u) << "the least recently used go";
  EXPECT_EQ(counts["d3.example"], 50u);
  EXPECT_EQ(counts["newer.example"], 30u);

  // Session cookies take their place in the count too.
  jar_.Apply(Cookies("session.example", "s", 40, 0), {}, 4000);
  counts = CountByDomain();
  EXPECT_EQ(Total(counts), velmo::kCookiesInStore);
  EXPECT_EQ(counts["session.example"], 40u);
  EXPECT_EQ(counts.count("d2.example"), 0u);
  EXPECT_EQ(counts["d3.example"], 30u);
}

TEST_F(CookieLimits, OnlySessionCookiesAreBoundedWithoutAStoreFile) {
  for (int d = 0; d < 70; ++d) {
    jar_.Apply(Cookies("s" + std::to_string(d) + ".example", "c", 60, 0), {}, 1000 + d);
  }
  const std::map<std::string, std::size_t> counts = CountByDomain();
  EXPECT_EQ(Total(counts), velmo::kCookiesInStore);
  EXPECT_EQ(counts.count("s9.example"), 0u);
  EXPECT_EQ(counts.at("s10.example"), 50u);
  EXPECT_EQ(counts.at("s69.example"), 50u);
}

// The hosts of one registrable domain share its quota; the names under a
// public suffix ("co.uk") are sites of their own.
TEST_F(CookieLimits, TheHostsOfOneSiteShareItsFifty) {
  jar_.Apply(Cookies("a.shop.co.uk", "a", 30), {}, 1000);
  jar_.Apply(Cookies("shop.co.uk", "p", 10), {}, 2000);
  jar_.Apply(Cookies("b.shop.co.uk", "b", 30, 0), {}, 3000);
  jar_.Apply(Cookies("other.co.uk", "o", 40), {}, 4000);
  std::map<std::string, std::size_t> counts = CountByDomain();
  EXPECT_EQ(counts["a.shop.co.uk"] + counts["shop.co.uk"] + counts["b.shop.co.uk"],
            velmo::kCookiesPerDomain);
  EXPECT_EQ(counts["a.shop.co.uk"], 10u) << "the least recently used of the site go";
  EXPECT_EQ(counts["shop.co.uk"], 10u);
  EXPECT_EQ(counts["b.shop.co.uk"], 30u);
  EXPECT_EQ(counts["other.co.uk"], 40u);
  EXPECT_EQ(Names(jar_.ForHost("a.shop.co.uk", 5000)).front(), "a20");
}

// Eviction for the total keeps the product web site's cookies (the site of
// the configured base address: the host, its parent and sibling domains,
// stored or for the session) while others remain, however long unused.
TEST_F(CookieLimits, TheProductSitesCookiesAreEvictedLast) {
  struct Case {
    const char* base;  // null: the build's default
    const char* domain;
  };
  const Case cases[] = {
      {nullptr, "norvane.example"},
      {"http://www.site.example/", "site.example"},
      {"http://127.0.0.1:8080", "127.0.0.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.domain);
    testsupport::TempProfile profile;
    transfertest::ScopedEnvironment env;
    env.Set("VELMO_WEB_BASE", c.base);
    const std::string domain = c.domain;
    const bool ip = domain == "127.0.0.1";
    jar_.Apply({MakeCookie(ip ? domain : "www." + domain, "own"), MakeCookie(domain, "parent"),
                MakeCookie(ip ? domain : "shop." + domain, "session", 0)},
               {}, 1000);
    // A decoy the old rule would keep: the same host name under another site.
    jar_.Apply({MakeCookie("www.other.example", "decoy")}, {}, 1001);
    for (int d = 0; d < 60; ++d) {
      jar_.Apply(Cookies("d" + std::to_string(d) + ".example", "c", 50), {}, 2000 + d);
    }
    std::map<std::string, std::size_t> counts = CountByDomain();
    EXPECT_EQ(Total(counts), velmo::kCookiesInStore);
    EXPECT_EQ(counts.count("www.other.example"), 0u);
    std::size_t product = 0;
    for (const auto& [cookieDomain, count] : counts) {
      const bool within =
          cookieDomain == domain || (cookieDomain.size() > domain.size() &&
                                     cookieDomain.compare(cookieDomain.size() - domain.size() - 1,
                                                          std::string::npos, "." + domain) == 0);
      if (within) product += count;
    }
    EXPECT_EQ(product, 3u);
    EXPECT_EQ(counts["d0.example"], 47u) << "the least recently used of the others go";
  }
}

// A file over its limits behind the jar's back (rows another program added
// while the jar's connection stays open): a request gets the 50 most
// recently used of the site, and the next opening of the file evicts the
// rest.
TEST_F(CookieLimits, ARequestIsNeverHandedMoreThanTheLimits) {
  jar_.Apply({MakeCookie("www.over.example", "first")}, {}, 1000);
  {
    testsupport::SqliteFile file(velmo::CookieStorePath());
    std::string sql = "BEGIN;";
    for (int i = 0; i < 200; ++i) {
      sql +=
          "INSERT INTO cookies(domain, path, name, value, host_only, secure, http_only, expires,"
          " created, last_access) VALUES('" +
          std::string(i % 2 == 0 ? "www." : "") + "over.example', '/', 'x" + std::to_string(i) +
          "', 'v', 0, 0, 0, 2524608000, " + std::to_string(i + 1) + ", " + std::to_string(i + 1) +
          ");";
    }
    file.Exec(sql + "COMMIT");
  }
  // 201 of the site: the host's 50 most recent and its parent domain's 50,
  // then the site's 50 most recent of those.
  std::vector<std::string> names = Names(jar_.ForHost("www.over.example", 2000));
  ASSERT_EQ(names.size(), velmo::kCookiesPerDomain);
  EXPECT_EQ(names.back(), "first") << "the most recently used";
  EXPECT_EQ(names.front(), "x151");

  velmo::SqliteCookieJar::Instance().Close();
  names = Names(jar_.ForHost("www.over.example", 2000));
  ASSERT_EQ(names.size(), velmo::kCookiesPerDomain);
  EXPECT_EQ(names.front(), "x151");
  testsupport::SqliteFile file(velmo::CookieStorePath());
  EXPECT_EQ(file.Number("SELECT COUNT(*) FROM cookies"), 50);
}

// Handing out a cookie whose stored access is over a minute old writes the
// access at once, for other processes' eviction; a recent one waits in
// memory for the next write.
TEST_F(CookieLimits, AStaleStoredAccessIsWrittenAtOnce) {
  jar_.Apply({MakeCookie("www.used.example", "c")}, {}, 1000);
  const int64_t stale = velmo::NowMicros() - 120 * 1000000LL;
  const std::string query = "SELECT last_access FROM cookies WHERE name = 'c'";
  testsupport::SqliteFile file(velmo::CookieStorePath());
  file.Exec("UPDATE cookies SET last_access = " + std::to_string(stale));
  const int64_t before = velmo::NowMicros();
  ASSERT_EQ(jar_.ForHost("www.used.example", 1000).size(), 1u);
  const int64_t written = file.Number(query);
  EXPECT_GE(written, before);

  ASSERT_EQ(jar_.ForHost("www.used.example", 1000).size(), 1u);
  EXPECT_EQ(file.Number(query), written) << "a recent access waits in memory";
}

}  // namespace
