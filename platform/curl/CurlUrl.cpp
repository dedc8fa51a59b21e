// Parts and hosts of addresses through libcurl's URL API.
#include "platform/curl/CurlUrl.h"

#include <algorithm>
#include <cctype>

#include "platform/curl/CurlHandles.h"

namespace velmo {
namespace curlbackend {

// Copies parts of a parsed address into strings and tests whether a host survives being parsed
// again. UrlPart leaves `text` alone on failure; HostOf turns that failure into an empty string,
// which HostTextIsSound refuses.
bool UrlPart(CURLU* url, CURLUPart which, std::string* text, unsigned flags) {
  char* raw = nullptr;
  if (curl_url_get(url, which, &raw, flags) != CURLUE_OK) return false;
  const CurlText held(raw);  // also when the copy throws
  *text = raw;
  return true;
}

std::string HostOf(CURLU* url) {
  std::string host;
  if (!UrlPart(url, CURLUPART_HOST, &host)) return std::string();
  for (char& c : host) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return host;
}

bool HostTextIsSound(const std::string& host) {
  if (host.empty()) return false;
  // A bracketed IPv6 host leaves here because the character test below would refuse its colons and
  // brackets.
  if (host.front() == '[') return host.back() == ']';
  const bool name = std::all_of(host.begin(), host.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '_' || c == '.';
  });
  if (!name) return false;
  // The host must come back from a fresh parse unchanged except for letter case, so a spelling
  // that libcurl rewrites is refused.
  const UrlHandle again(curl_url());
  if (!again ||
      curl_url_set(again.get(), CURLUPART_URL, ("http://" + host + "/").c_str(), 0) != CURLUE_OK) {
    return false;
  }
  std::string parsed;
  return UrlPart(again.get(), CURLUPART_HOST, &parsed) &&
         curl_strequal(parsed.c_str(), host.c_str());
}

}  // namespace curlbackend
}  // namespace velmo
