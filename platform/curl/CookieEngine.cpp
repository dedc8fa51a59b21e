// Cookies to and from the lines of libcurl's cookie engine.
#include "platform/curl/CookieEngine.h"

#include <cstdlib>

#include "platform/curl/CurlHandles.h"

namespace velmo {
namespace curlbackend {
namespace {

// Converts cookies to and from lines of seven tab-separated fields: domain, subdomain flag, path,
// secure flag, expiry, name, value. ListEngineCookies passes the engine's lines through
// ParseNetscapeLine and skips those it refuses. NetscapeLine neither escapes nor checks, so
// LineCanCarry has to hold for a cookie before it is written.
constexpr char kHttpOnlyPrefix[] = "#HttpOnly_";

}  // namespace

std::string NetscapeLine(const Cookie& cookie) {
  std::string line;
  // The prefix precedes the dot, and ParseNetscapeLine strips them in that order: an HttpOnly
  // cookie for example.com and its subdomains starts "#HttpOnly_.example.com".
  if (cookie.httpOnly) line += kHttpOnlyPrefix;
  if (cookie.includeSubdomains) line += '.';
  line += cookie.domain;
  line += cookie.includeSubdomains ? "\tTRUE\t" : "\tFALSE\t";
  line += cookie.path;
  line += cookie.secure ? "\tTRUE\t" : "\tFALSE\t";
  line += std::to_string(cookie.expires) + '\t' + cookie.name + '\t' + cookie.value;
  return line;
}

bool ParseNetscapeLine(const std::string& line, Cookie* cookie) {
  std::string fields[7];
  size_t start = 0;
  for (int i = 0; i < 7; ++i) {
    // Only the first six fields end at a tab. The seventh takes the rest of the line, so an empty
    // value still counts as a field.
    const size_t tab = i < 6 ? line.find('\t', start) : std::string::npos;
    if (i < 6 && tab == std::string::npos) return false;
    fields[i] = line.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
    start = tab + 1;
  }
  Cookie parsed;
  std::string domain = fields[0];
  if (domain.rfind(kHttpOnlyPrefix, 0) == 0) {
    parsed.httpOnly = true;
    // sizeof counts the terminating zero: 11 - 1 erases the 10 characters of the prefix.
    domain.erase(0, sizeof kHttpOnlyPrefix - 1);
  }
  if (!domain.empty() && domain[0] == '.') domain.erase(0, 1);
  char* end = nullptr;
  // strtoll stops at the first character it cannot use; for "12x" `end` stays on the "x" and the
  // line is refused below.
  parsed.expires = std::strtoll(fields[4].c_str(), &end, 10);
  // A domain never starts with a dot or '#': such a field would not be
  // written back as the same cookie.
  if (domain.empty() || domain[0] == '.' || domain[0] == '#' || *end != '\0') return false;
  parsed.domain = domain;
  parsed.includeSubdomains = fields[1] == "TRUE";
  parsed.path = fields[2];
  parsed.secure = fields[3] == "TRUE";
  parsed.name = fields[5];
  parsed.value = fields[6];
  *cookie = parsed;
  return true;
}

CURLcode ListEngineCookies(CURL* easy, std::vector<Cookie>* cookies) {
  curl_slist* list = nullptr;
  const CURLcode listed = curl_easy_getinfo(easy, CURLINFO_COOKIELIST, &list);
  if (listed != CURLE_OK) return listed;
  // Frees the list on every way out, also when push_back throws.
  const StringList holder(list);
  for (const curl_slist* item = list; item != nullptr; item = item->next) {
    Cookie cookie;
    if (ParseNetscapeLine(item->data, &cookie)) cookies->push_back(std::move(cookie));
  }
  return CURLE_OK;
}

}  // namespace curlbackend
}  // namespace velmo
