// libFuzzer target: ParseNetscapeLine, which reads the cookie lines that
// libcurl's cookie engine lists. A line that parses gives a cookie that
// NetscapeLine writes back as a line which parses to the same cookie, so
// that a cookie passed to the engine and listed again is not changed.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzProperty.h"
#include "platform/curl/CookieEngine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using fuzzcheck::Require;
  const std::string line(reinterpret_cast<const char*>(data), size);
  velmo::Cookie cookie;
  if (!velmo::curlbackend::ParseNetscapeLine(line, &cookie)) return 0;
  Require(!cookie.domain.empty(), "a parsed cookie has a domain");

  const std::string written = velmo::curlbackend::NetscapeLine(cookie);
  velmo::Cookie again;
  Require(velmo::curlbackend::ParseNetscapeLine(written, &again), "the written line parses");
  Require(again == cookie, "the written line gives the same cookie");
  Require(velmo::curlbackend::NetscapeLine(again) == written,
          "writing it again gives the same line");
  return 0;
}
