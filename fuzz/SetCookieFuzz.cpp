// libFuzzer target: ParseSetCookie, which reads the name and data text of a
// cookie set operation. The first byte picks the address the cookie is set
// for; the rest is the name and the data, two zero-terminated texts as the C
// interface passes them. A cookie that is stored or removed must be one that
// address may set, in a slot the store can hold, and must survive the line
// format in which it travels to and from libcurl's cookie engine.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <iterator>
#include <string>

#include "fuzz/FuzzProperty.h"
#include "platform/cookies/CookieParser.h"
#include "platform/cookies/CookieRules.h"
#include "platform/curl/CookieEngine.h"

namespace {

using fuzzcheck::HasControl;
using fuzzcheck::Require;

const char* const kAddresses[] = {
    "http://www.norvane.example/",
    "https://www.norvane.example/shop/cart/item?x=1",
    "http://a.b.www.norvane.example/a/b/c",
    "http://localhost/",
    "http://127.0.0.1/x/",
    "http://[::1]:8080/p/q",
    "http://example/",
};

// The text of `data` from `start` up to the next zero byte or the end.
std::string TextAt(const uint8_t* data, size_t size, size_t start) {
  if (start >= size) return {};
  const char* text = reinterpret_cast<const char*>(data + start);
  return std::string(text, size - start).c_str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  velmo::CookieTarget target;
  Require(velmo::ParseCookieTarget(kAddresses[data[0] % std::size(kAddresses)], &target) == 0,
          "the addresses of this target parse");
  const std::string name = TextAt(data, size, 1);
  const std::string text = TextAt(data, size, 1 + name.size() + 1);

  const int64_t before = static_cast<int64_t>(std::time(nullptr));
  const velmo::ParsedSetCookie parsed = velmo::ParseSetCookie(target, name, text);
  if (parsed.outcome == velmo::SetCookieOutcome::Reject) return 0;
  const velmo::Cookie& cookie = parsed.cookie;

  Require(!cookie.name.empty() && !HasControl(cookie.name) &&
              cookie.name.find_first_of(";=") == std::string::npos,
          "the cookie's name is not empty and holds no ';', '=' or control character");
  Require(!HasControl(cookie.value) && cookie.value.find(';') == std::string::npos,
          "the cookie's value holds no ';' or control character");
  Require(!cookie.domain.empty() && cookie.domain == velmo::LowerCase(cookie.domain),
          "the domain is not empty and in lower case");
  if (cookie.includeSubdomains) {
    Require(velmo::DomainMatches(target.host, cookie.domain),
            "a domain cookie's domain is the host or one it lies within");
  } else {
    Require(cookie.domain == target.host, "a host-only cookie's domain is the host");
  }
  Require(!cookie.path.empty() && cookie.path[0] == '/', "the path begins with /");
  if (parsed.outcome == velmo::SetCookieOutcome::Store) {
    Require(cookie.expires == 0 || cookie.expires >= before, "a stored cookie has not expired");
  }

  velmo::Cookie again;
  Require(velmo::curlbackend::ParseNetscapeLine(velmo::curlbackend::NetscapeLine(cookie), &again) &&
              again == cookie,
          "the cookie round-trips through its Netscape line");
  return 0;
}
