// The exchange of cookies between the process jar and one libcurl handle's
// own cookie engine: loaded at the start of a request, merged back at its end.
// Concurrent handles never share an engine (libcurl does not support sharing
// cookies across threads); they meet only in the jar.
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/http/BackendCurl.h"

namespace velmo {
namespace curlbackend {
namespace {

constexpr char kHttpOnlyPrefix[] = "#HttpOnly_";

// A field that a tab-separated line cannot carry.
bool Unrepresentable(const std::string& field) {
  return field.find_first_of("\t\r\n") != std::string::npos;
}

int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

}  // namespace

std::string NetscapeLine(const Cookie& cookie) {
  std::string line;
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
    const size_t tab = i < 6 ? line.find('\t', start) : std::string::npos;
    if (i < 6 && tab == std::string::npos) return false;
    fields[i] = line.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
    start = tab + 1;
  }
  Cookie parsed;
  std::string domain = fields[0];
  if (domain.rfind(kHttpOnlyPrefix, 0) == 0) {
    parsed.httpOnly = true;
    domain.erase(0, sizeof kHttpOnlyPrefix - 1);
  }
  if (!domain.empty() && domain[0] == '.') domain.erase(0, 1);
  char* end = nullptr;
  parsed.expires = std::strtoll(fields[4].c_str(), &end, 10);
  if (domain.empty() || *end != '\0') return false;
  parsed.domain = domain;
  parsed.includeSubdomains = fields[1] == "TRUE";
  parsed.path = fields[2];
  parsed.secure = fields[3] == "TRUE";
  parsed.name = fields[5];
  parsed.value = fields[6];
  *cookie = parsed;
  return true;
}

std::vector<Cookie> LoadCookies(CURL* easy, CookieJar& jar) {
  std::vector<Cookie> loaded;
  for (const Cookie& cookie : jar.Unexpired(Now())) {
    if (Unrepresentable(cookie.domain) || Unrepresentable(cookie.path) ||
        Unrepresentable(cookie.name) || Unrepresentable(cookie.value)) {
      continue;
    }
    SetOption(easy, CURLOPT_COOKIELIST, NetscapeLine(cookie).c_str(), "CURLOPT_COOKIELIST");
    loaded.push_back(cookie);
  }
  return loaded;
}

void MergeCookies(CURL* easy, CookieJar& jar, const std::vector<Cookie>& loaded) {
  curl_slist* list = nullptr;
  Check("curl_easy_getinfo(CURLINFO_COOKIELIST)",
        curl_easy_getinfo(easy, CURLINFO_COOKIELIST, &list));
  const HeaderList holder(list);
  std::vector<Cookie> after;
  for (const curl_slist* item = list; item != nullptr; item = item->next) {
    Cookie cookie;
    if (ParseNetscapeLine(item->data, &cookie)) after.push_back(cookie);
  }
  // Only what this request changed goes back, so that a concurrent request's
  // newer cookie is not overwritten with the value this one started with.
  std::vector<Cookie> stored;
  for (const Cookie& cookie : after) {
    bool unchanged = false;
    for (const Cookie& before : loaded) unchanged = unchanged || before == cookie;
    if (!unchanged) stored.push_back(cookie);
  }
  std::vector<Cookie> removed;
  for (const Cookie& before : loaded) {
    bool kept = false;
    for (const Cookie& cookie : after) kept = kept || cookie.SameSlot(before);
    if (!kept) removed.push_back(before);
  }
  if (!stored.empty() || !removed.empty()) jar.Apply(stored, removed, Now());
}

}  // namespace curlbackend
}  // namespace velmo
