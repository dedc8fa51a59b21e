// RFC 6265 matching: domain-match, path-match, default path, and the order
// of the cookie text.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/cookies/CookieRules.h"

namespace {

using velmo::Cookie;
using velmo::CookieTarget;

// Checks the cookie matching rules on literal inputs, without setting up a profile or a store.
// Hosts are compared with cookie domains and request paths with cookie paths, addresses are split
// into a target of host, path and secure flag, and whole cookies are then matched against such
// targets at a given second. Table rows do not depend on each other, and the loops print the row's
// input when one fails.
TEST(CookieRules, DomainMatch) {
  struct Case {
    const char* host;
    const char* domain;
    bool matches;
  } cases[] = {
      {"example.com", "example.com", true},
      {"www.example.com", "example.com", true},
      {"a.b.example.com", "example.com", true},
      {"badexample.com", "example.com", false},  // a suffix, but not at a dot
      {"example.com", "www.example.com", false},
      {"com", "example.com", false},
      {"1.2.3.4", "2.3.4", false},  // IP addresses match only exactly
      {"1.2.3.4", "1.2.3.4", true},
      {"example.com", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(velmo::DomainMatches(c.host, c.domain), c.matches) << c.host << " / " << c.domain;
  }
}

// The domains a host's cookies are looked up under: an IP address, in any
// form inet_pton reads, has no parent domains.
TEST(CookieRules, CandidateDomainsOfHostsAndAddresses) {
  using Domains = std::vector<std::string>;
  // The order of the domains is part of the expectation: the host itself comes first, then what
  // follows each dot from left to right. "trailing.dot." stops at "dot." and adds no empty domain.
  // A bracketed IPv6 host yields itself and the same address without brackets, not pieces of it.
  const std::pair<const char*, Domains> cases[] = {
      {"www.site.example", {"www.site.example", "site.example", "example"}},
      {"localhost", {"localhost"}},
      {"trailing.dot.", {"trailing.dot.", "dot."}},
      {"1.2.3.example", {"1.2.3.example", "2.3.example", "3.example", "example"}},
      {"127.0.0.1", {"127.0.0.1"}},
      {"1.2.3", {"1.2.3", "2.3", "3"}},  // not dotted decimal: a name
      {"::ffff:10.0.0.1", {"::ffff:10.0.0.1"}},
      {"[::1]", {"[::1]", "::1"}},
      {"[fe80::1.2.3.4]", {"[fe80::1.2.3.4]", "fe80::1.2.3.4"}},
      {"a:b.example", {"a:b.example", "example"}},  // a ':' alone makes no address
  };
  for (const auto& [host, domains] : cases) {
    EXPECT_EQ(velmo::CandidateDomains(host), domains) << host;
  }
}

TEST(CookieRules, PathMatchAndDefaultPath) {
  struct Case {
    const char* request;
    const char* cookie;
    bool matches;
  } cases[] = {
      {"/", "/", true},         {"/docs", "/docs", true},     {"/docs/a", "/docs", true},
      {"/docs/a", "/docs/", true}, {"/docsx", "/docs", false}, {"/doc", "/docs", false},
      {"/", "/docs", false},    {"/DOCS", "/docs", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(velmo::PathMatches(c.request, c.cookie), c.matches) << c.request << " / " << c.cookie;
  }
  // The default path is what stands before the last slash: "/a/b/c.asp" and "/a/b/" both give
  // "/a/b". When nothing stands before it, as in "/content.asp", or the path does not start with a
  // slash, the result is "/".
  EXPECT_EQ(velmo::DefaultPath(""), "/");
  EXPECT_EQ(velmo::DefaultPath("/"), "/");
  EXPECT_EQ(velmo::DefaultPath("/content.asp"), "/");
  EXPECT_EQ(velmo::DefaultPath("/a/b/c.asp"), "/a/b");
  EXPECT_EQ(velmo::DefaultPath("/a/b/"), "/a/b");
  EXPECT_EQ(velmo::DefaultPath("relative/x"), "/");
}

TEST(CookieRules, TargetsOfAddresses) {
  CookieTarget target;
  ASSERT_EQ(velmo::ParseCookieTarget("HTTP://WWW.Norvane.Example", &target), 0u);
  EXPECT_EQ(target.host, "www.norvane.example");
  EXPECT_EQ(target.path, "/");
  EXPECT_FALSE(target.secure);
  // The port, the query and the fragment are no part of a target, so cookies are shared between
  // ports of one host.
  ASSERT_EQ(velmo::ParseCookieTarget("https://h.example:8443/a/b?x=1#f", &target), 0u);
  EXPECT_EQ(target.host, "h.example");
  EXPECT_EQ(target.path, "/a/b");
  EXPECT_TRUE(target.secure);
  EXPECT_EQ(velmo::ParseCookieTarget("ftp://h.example/", &target), 12006u);
  EXPECT_EQ(velmo::ParseCookieTarget("not an address", &target), 12005u);
  EXPECT_EQ(velmo::ParseCookieTarget(nullptr, &target), 12005u);
  // libcurl decodes escapes in the host; what they decode to is no host name.
  for (const char* url : {"http://%25%66/", "http://~%7f1ho/", "http://a%20b/", "http://%27%2e5/"}) {
    EXPECT_EQ(velmo::ParseCookieTarget(url, &target), 12005u) << url;
  }
}

TEST(CookieRules, MatchingHonoursHostOnlySecureAndExpiry) {
  // Each step changes one field and keeps the earlier changes, so the order of the steps matters:
  // the expiry checks need secureTop because the cookie is already marked secure by then.
  Cookie cookie;
  cookie.domain = "example.com";
  cookie.path = "/";
  cookie.name = "n";
  const CookieTarget top{"example.com", "/", false};
  const CookieTarget sub{"www.example.com", "/", false};
  const CookieTarget secureTop{"example.com", "/", true};

  EXPECT_TRUE(velmo::CookieMatches(cookie, top, 1000));
  EXPECT_FALSE(velmo::CookieMatches(cookie, sub, 1000)) << "host-only";
  cookie.includeSubdomains = true;
  EXPECT_TRUE(velmo::CookieMatches(cookie, sub, 1000));

  cookie.secure = true;
  EXPECT_FALSE(velmo::CookieMatches(cookie, top, 1000));
  EXPECT_TRUE(velmo::CookieMatches(cookie, secureTop, 1000));

  cookie.expires = 1000;
  EXPECT_FALSE(velmo::CookieMatches(cookie, secureTop, 1000)) << "expires at that second";
  EXPECT_TRUE(velmo::CookieMatches(cookie, secureTop, 999));
}

TEST(CookieRules, TextOrdersLongerPathsFirstThenOlder) {
  auto stored = [](const char* name, const char* path, int64_t created) {
    velmo::StoredCookie s;
    s.cookie.name = name;
    s.cookie.value = std::string("v") + name;
    s.cookie.path = path;
    s.created = created;
    return s;
  };
  // Path lengths 4, 2, 1 and 1 decide first; the two cookies on "/" are then ordered by creation,
  // 10 before 30. The input follows neither rule, so an unsorted result would fail.
  EXPECT_EQ(velmo::CookieText({stored("late", "/", 30), stored("deep", "/a/b", 40),
                               stored("early", "/", 10), stored("mid", "/a", 20)}),
            "deep=vdeep; mid=vmid; early=vearly; late=vlate");
  EXPECT_EQ(velmo::CookieText({}), "");
}

}  // namespace
