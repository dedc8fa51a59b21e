// A libcurl handle's own cookie engine, which reads the cookie store's
// Set-Cookie texts (CookieParserCurl.cpp; the HTTP client matches and reads
// cookies without it): cookies as the lines of the Netscape cookie-file
// format that the engine lists (CURLINFO_COOKIELIST) and reads
// (CURLOPT_COOKIELIST).
#pragma once

#include <curl/curl.h>

#include <string>
#include <vector>

#include "platform/cookies/CookieJar.h"

namespace velmo {
namespace curlbackend {

std::string NetscapeLine(const Cookie& cookie);
// False for a line that is no cookie, or whose domain would not be written
// back as the same cookie.
bool ParseNetscapeLine(const std::string& line, Cookie* cookie);

// Appends the cookies the handle's engine holds now (it lists only those with
// a domain) and returns CURLE_OK, or returns the listing's failure and
// appends nothing.
CURLcode ListEngineCookies(CURL* easy, std::vector<Cookie>* cookies);

}  // namespace curlbackend
}  // namespace velmo
