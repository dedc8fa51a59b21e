// What both downloads into the cache do to the address they are given before
// any service reads it: which addresses they fetch at all, and the bytes no
// address may hold, encoded as the HTTP transfer encodes its object.
#pragma once

#include <string>

#include "base/PercentEncoding.h"

namespace velmo {

// Whether `url` is an http or https address: it begins with "http://" or
// "https://", the scheme in any case (RFC 3986 3.1). A download of anything
// else (file:, ftp:, res:, a relative text) is refused before any service
// sees it: it would copy a local file or reach a service other than the web.
inline bool IsWebAddress(const std::string& url) {
  const auto startsWith = [&url](const char* prefix) {
    std::size_t i = 0;
    for (; prefix[i] != '\0'; ++i) {
      if (i >= url.size()) return false;
      const char c =
          url[i] >= 'A' && url[i] <= 'Z' ? static_cast<char>(url[i] - 'A' + 'a') : url[i];
      if (c != prefix[i]) return false;
    }
    return true;
  };
  return startsWith("http://") || startsWith("https://");
}

// `url` with controls, space, '#' and bytes beyond ASCII percent-encoded
// (RFC 3986 2.1, upper-case digits), every other byte as it is. The
// parameters of a download address are written into it unescaped, so an
// item such as "x#frag" would otherwise end the request at its '#' (the
// rest read as the fragment, which no request carries) and a blank or a
// control would reach the request line raw.
inline std::string EncodedDownloadAddress(const std::string& url) {
  return PercentEncoded(url, [](unsigned char c) { return c <= 0x20 || c >= 0x7F || c == '#'; });
}

}  // namespace velmo
