// libFuzzer target: the dev server's splitting of a request target into path
// and query. Every origin-form target splits; what comes out is the target's
// own text, the path starting with "/" and the query the rest after the
// first "?".
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

#include "devserver/RequestTarget.h"
#include "fuzz/FuzzProperty.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using fuzzcheck::EndsWith;
  using fuzzcheck::Require;
  using fuzzcheck::StartsWith;
  // Prefixes that reach the absolute forms at once.
  const char* const kPrefixes[] = {"", "/", "http://", "HTTP://h.example", "https://"};
  std::string target;
  if (!fuzzcheck::PrefixedInput(data, size, kPrefixes, &target)) return 0;

  std::string path;
  std::string query;
  const bool split = devserver::SplitRequestTarget(target, &path, &query);
  const bool origin = StartsWith(target, "/");
  Require(split || !origin, "every origin-form target splits");
  if (!split) return 0;

  Require(!path.empty() && path[0] == '/', "the path begins with /");
  Require(path.find('?') == std::string::npos, "the path holds no '?'");
  const std::string rest = path + "?" + query;
  if (origin) {
    Require(target == rest || (query.empty() && target == path),
            "an origin-form target is its path and query");
    return 0;
  }
  // Absolute form: "http://" in any case, an authority, then what the path
  // and query were taken from (nothing, when the path is the implied "/").
  std::string scheme = target.substr(0, 7);
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  Require(scheme == "http://", "an absolute-form target has the scheme http");
  std::size_t taken = std::string::npos;
  if (EndsWith(target, rest)) {
    taken = rest.size();
  } else if (query.empty() && EndsWith(target, path)) {
    taken = path.size();
  } else if (path == "/" && EndsWith(target, "?" + query)) {
    taken = query.size() + 1;
  } else if (path == "/" && query.empty()) {
    taken = 0;
  }
  Require(taken != std::string::npos && target.size() >= 7 + taken,
          "path and query are the end of the target");
  const std::string authority = target.substr(7, target.size() - 7 - taken);
  Require(!authority.empty() && authority.find_first_of("/?") == std::string::npos,
          "the authority is not empty and ends at the first '/' or '?'");
  return 0;
}
