// libFuzzer target: ParseCookieTarget, which takes apart the address a cookie
// is read or set for. The first byte picks a prefix, so that the fuzzer
// reaches hosts and paths without having to find a scheme first. An address
// that parses yields a host and path that cookie matching can compare, and
// parses to the same target again when written back as scheme, host and path.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzProperty.h"
#include "platform/cookies/CookieRules.h"

namespace {

using fuzzcheck::HasControl;
using fuzzcheck::Require;

const char* const kPrefixes[] = {"", "http://", "https://", "HTTP://", "hTtPs://", "ftp://"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input;
  if (!fuzzcheck::PrefixedInput(data, size, kPrefixes, &input)) return 0;
  const std::string url = input.c_str();  // the operation takes a C string

  velmo::CookieTarget target;
  const uint32_t error = velmo::ParseCookieTarget(url.c_str(), &target);
  Require(error == 0 || error == 12005 || error == 12006, "the result is 0, 12005 or 12006");
  if (error != 0) return 0;

  Require(!target.host.empty(), "a parsed address has a host");
  Require(target.host == velmo::LowerCase(target.host), "the host is in lower case");
  Require(!HasControl(target.host) && target.host.find_first_of(" /?#@\\") == std::string::npos,
          "the host holds no delimiter, blank or control character");
  Require(!target.path.empty() && target.path[0] == '/', "the path begins with /");
  Require(!HasControl(target.path) && target.path.find_first_of(" ?#") == std::string::npos,
          "the path holds no query, fragment, blank or control character");
  Require(target.secure == (velmo::LowerCase(url.substr(0, 6)) == "https:"),
          "secure exactly for https");

  const std::string again = (target.secure ? "https://" : "http://") + target.host + target.path;
  velmo::CookieTarget reparsed;
  Require(velmo::ParseCookieTarget(again.c_str(), &reparsed) == 0 && reparsed.host == target.host &&
              reparsed.path == target.path && reparsed.secure == target.secure,
          "scheme, host and path parse to the same target again");
  return 0;
}
