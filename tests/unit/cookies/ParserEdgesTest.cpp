// Texts the parsers of cookies and download addresses once read inconsistently:
// each row is one the fuzz targets in fuzz/ found.
#include <gtest/gtest.h>

#include "platform/cache/DownloadAddress.h"
#include "platform/cookies/CookieParser.h"
#include "platform/http/BackendCurl.h"

namespace {

TEST(ParserEdges, ATextThatExpiresTheCookieIsARemoval) {
  velmo::CookieTarget target;
  ASSERT_EQ(velmo::ParseCookieTarget("http://h.example/", &target), 0u);
  // Zero, a negative age under another letter case, and a date one second past the epoch must all
  // give the same outcome, whichever attribute carries the expiry.
  for (const char* data : {"v; max-age=0", "v; Max-Age=-1", "v; expires=Thu, 01 Jan 1970 00:00:01 GMT"}) {
    const velmo::ParsedSetCookie parsed = velmo::ParseSetCookie(target, "a", data);
    EXPECT_EQ(parsed.outcome, velmo::SetCookieOutcome::Remove) << data;
    EXPECT_EQ(parsed.cookie.name, "a") << data;
  }
}

TEST(ParserEdges, CookieLinesWhoseDomainCannotBeWrittenBackAreRefused) {
  struct Case {
    const char* line;
    bool parses;
  } cases[] = {
      {".h.example\tTRUE\t/\tFALSE\t0\tn\tv", true},
      {"#HttpOnly_h.example\tFALSE\t/\tFALSE\t0\tn\tv", true},
      {"..\tn\tn\t\t\t\t", false},
      {".#HttpOnly_\t\t\t\t\t\t", false},
      {"#HttpOnly_.#x\tFALSE\t/\tFALSE\t0\tn\tv", false},
  };
  // Each row holds seven tab-separated fields, so no line here is refused for its field count.
  for (const Case& c : cases) {
    velmo::Cookie cookie;
    const bool parsed = velmo::curlbackend::ParseNetscapeLine(c.line, &cookie);
    EXPECT_EQ(parsed, c.parses) << c.line;
    if (!parsed) continue;
    velmo::Cookie again;
    // What was parsed is written out as a line and parsed again; a domain that changed on the way
    // would yield a different cookie.
    ASSERT_TRUE(velmo::curlbackend::ParseNetscapeLine(velmo::curlbackend::NetscapeLine(cookie), &again));
    EXPECT_EQ(again, cookie) << c.line;
  }
}

TEST(ParserEdges, DownloadAddressesAgreeWithTheirObject) {
  struct Case {
    const char* url;
    bool parses;
    const char* object;
    const char* normalised;
  } cases[] = {
      {"http://h.example?", true, "/", "http://h.example/"},
      {"http://h.example/a?x=1", true, "/a?x=1", "http://h.example/a?x=1"},
      {"http://H.Example/", true, "/", "http://H.Example/"},
      {"HTTP://0000000000%2e000/", false, "", ""},  // reads as 0.0.0.0 once sent
      {"http://~%7f1ho/", false, "", ""},
      {"http://%25%66/", false, "", ""},
  };
  // The refused rows have escapes in the host: %2e is a dot, %7f a control character, and %25%66
  // decodes to "%f". In the accepted ones the host keeps its letter case, and an empty query is
  // dropped while the missing path becomes "/".
  for (const Case& c : cases) {
    velmo::DownloadAddress address;
    ASSERT_EQ(velmo::ParseDownloadAddress(c.url, &address), c.parses) << c.url;
    if (!c.parses) continue;
    EXPECT_EQ(address.object, c.object) << c.url;
    EXPECT_EQ(address.normalised, c.normalised) << c.url;
  }
}

}  // namespace
