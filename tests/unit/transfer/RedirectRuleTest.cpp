// Which redirect targets stay on http or https: the rule the WinINet backend
// applies to each redirect it is told of, for addresses a hostile server
// chooses.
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

}  // namespace
