// velmo cookies: CVelmoWeb::SetCookies, then the cookie text that the cookie
// store now holds for the product web site.
#include <cstdio>
#include <string>

#include "frame/Configuration.h"
#include "platform/cookies/CookieStore.h"
#include "tools/velmo/Command.h"
#include "velmo/VelmoWeb.h"

namespace velmocli {
namespace {

// What InternetGetCookie can hand back: every cookie of an address.
constexpr uint32_t kCookieTextSize = 64 * 1024;

}  // namespace

int RunCookies(const CommandLine& line) {
  const Command& self = CommandNamed("cookies");
  if (!line.operands.empty()) return UsageError(self, "expected no arguments");
  CVelmoWeb web;
  web.SetCookies();
  const std::string base = velmo::WebBaseAddress();
  std::string text(kCookieTextSize, '\0');
  uint32_t length = kCookieTextSize;
  const uint32_t error = velmo::InternetGetCookie(base.c_str(), nullptr, &text[0], &length);
  if (error != 0) {
    std::fprintf(stderr, "velmo: cookies of %s: %s (error %u)\n", base.c_str(),
                 velmo::DescribeCookieError(error).c_str(), error);
    return kExitFailure;
  }
  text.resize(length);
  std::printf("%s\n", text.c_str());
  return kExitOk;
}

}  // namespace velmocli
