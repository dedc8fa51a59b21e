// The rules the WinINet backend applies to what a hostile server chooses:
// which redirect targets stay on http or https, and the bounds of a header
// block.
#include <gtest/gtest.h>

#include <string>

#include "platform/http/RequestRules.h"

namespace {

TEST(RedirectRule, OnlyHttpAndHttpsOrARelativeReferenceStay) {
  struct Case {
    const char* target;
    bool stays;
  };
  const Case cases[] = {
      {"http://app.test/next", true},
      {"https://app.test/next", true},
      {"HTTPS://app.test/", true},
      {"HtTp:relative", true},
      {"/absolute/path?q=ftp://x", true},
      {"relative/path", true},
      {"?query=1", true},
      {"#fragment", true},
      {"//other.test/path", true},  // network-path reference: the request's scheme
      {"./ftp:file", true},         // a path whose segment holds a colon
      {"1http://x", true},          // no scheme begins with a digit: a path
      {"", true},
      {"ftp://files.test/pub", false},
      {"FTP://files.test/", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"data:text/html,<b>x</b>", false},
      {"mailto:someone@example.test", false},
      {"git+ssh://host/repo", false},
      {"httpx://app.test/", false},
      {"http+s://app.test/", false},
      {"https.evil://app.test/", false},
      {"a:", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(velmo::RedirectStaysOnTheWeb(c.target), c.stays) << c.target;
  }
}

// The header bounds the WinINet backend holds the final headers to, as
// libcurl bounds them: 300 KiB in all, 100 KiB a line (its line break
// counted).
TEST(HeaderBlockLimits, AtAndPastEachBound) {
  const auto line = [](size_t length) { return std::string(length - 2, 'h') + "\r\n"; };
  std::string manyLines;
  while (manyLines.size() + 1000 <= velmo::kMaxHeaderBlockBytes) manyLines += line(1000);
  struct Case {
    const char* name;
    std::string headers;
    bool within;
  };
  const Case cases[] = {
      {"empty", "", true},
      {"a usual block", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n", true},
      {"a line of 100 KiB", line(velmo::kMaxHeaderLineBytes), true},
      {"a line one byte longer", line(velmo::kMaxHeaderLineBytes + 1), false},
      {"a last line without its break", std::string(velmo::kMaxHeaderLineBytes + 1, 'h'), false},
      {"short lines up to 300 KiB",
       manyLines + std::string(velmo::kMaxHeaderBlockBytes - manyLines.size(), 'h'), true},
      {"one byte more",
       manyLines + std::string(velmo::kMaxHeaderBlockBytes - manyLines.size() + 1, 'h'), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(velmo::HeaderBlockWithinLimits(c.headers), c.within) << c.name;
  }
}

}  // namespace
