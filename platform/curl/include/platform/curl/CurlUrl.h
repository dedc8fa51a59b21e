// Addresses taken apart with libcurl's URL API, as the libcurl backends read
// them (RFC 3986).
#pragma once

#include <curl/curl.h>

#include <string>

namespace velmo {
namespace curlbackend {

// One part of `url` into `text`; false when the address has none (or
// libcurl cannot hand it out). `flags` go to curl_url_get.
bool UrlPart(CURLU* url, CURLUPart which, std::string* text, unsigned flags = 0);

// The host of `url` in lower case; empty when it has none.
std::string HostOf(CURLU* url);

// Whether a host as libcurl hands it out (percent-decoded, so escapes can
// make any text of it) is one: a host name (RFC 1123 letters, digits, '-'
// and '.', and '_') or a bracketed IPv6 literal. libcurl also reads a
// numeric IPv4 host before it decodes escapes, so the host must parse back
// to itself.
bool HostTextIsSound(const std::string& host);

}  // namespace curlbackend
}  // namespace velmo
