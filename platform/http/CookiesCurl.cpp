// The exchange of cookies between the process jar and one libcurl handle's
// own cookie engine: loaded for each host before the request goes there,
// merged back at its end. Concurrent handles never share an engine (libcurl
// does not support sharing cookies across threads); they meet only in the
// jar.
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <tuple>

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

struct CurlTextFree {
  void operator()(char* text) const { curl_free(text); }
};

SlotKey KeyOf(const Cookie& cookie) { return {cookie.domain, cookie.path, cookie.name}; }

// What the handle's cookie engine holds now.
std::vector<Cookie> EngineCookies(CURL* easy) {
  curl_slist* list = nullptr;
  Check("curl_easy_getinfo(CURLINFO_COOKIELIST)",
        curl_easy_getinfo(easy, CURLINFO_COOKIELIST, &list));
  const HeaderList holder(list);
  std::vector<Cookie> cookies;
  for (const curl_slist* item = list; item != nullptr; item = item->next) {
    Cookie cookie;
    if (ParseNetscapeLine(item->data, &cookie)) cookies.push_back(cookie);
  }
  return cookies;
}

std::string HostOfText(const char* url) {
  UrlHandle parsed(curl_url());
  if (!parsed) throw std::bad_alloc();
  if (curl_url_set(parsed.get(), CURLUPART_URL, url, 0) != CURLUE_OK) return std::string();
  return HostOf(parsed.get());
}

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

std::string HostOf(CURLU* url) {
  char* raw = nullptr;
  if (curl_url_get(url, CURLUPART_HOST, &raw, 0) != CURLUE_OK) return std::string();
  const std::unique_ptr<char, CurlTextFree> held(raw);  // also when the copy throws
  std::string host(raw);
  for (char& c : host) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return host;
}

void RequestCookies::LoadFor(CURL* easy, const std::string& host) {
  if (host.empty() || std::find(hosts_.begin(), hosts_.end(), host) != hosts_.end()) return;
  // A cookie is loaded once. One that the engine holds without having been
  // loaded was set by a response of this request, and is newer than the
  // jar's copy.
  std::set<SlotKey> held;
  if (!hosts_.empty()) {
    for (const Cookie& cookie : EngineCookies(easy)) held.insert(KeyOf(cookie));
    for (const Cookie& cookie : loaded_) held.insert(KeyOf(cookie));
  }
  hosts_.push_back(host);
  std::vector<Cookie> cookies = jar_.ForHost(host, Now());
  // Newest first: libcurl (7.88) sends, of cookies of equal path, domain and
  // name lengths, the one it was given last first, so this keeps the oldest
  // first in the Cookie header, as RFC 6265 5.4 step 2 orders them.
  for (auto it = cookies.rbegin(); it != cookies.rend(); ++it) {
    Cookie& cookie = *it;
    if (Unrepresentable(cookie.domain) || Unrepresentable(cookie.path) ||
        Unrepresentable(cookie.name) || Unrepresentable(cookie.value)) {
      continue;
    }
    if (!held.empty() && held.count(KeyOf(cookie)) != 0) continue;
    SetOption(easy, CURLOPT_COOKIELIST, NetscapeLine(cookie).c_str(), "CURLOPT_COOKIELIST");
    loaded_.push_back(std::move(cookie));
  }
}

bool RequestCookies::ReadyToSend(CURL* easy) {
  // The first request of a run goes to the host loaded for it, however
  // libcurl writes that host.
  long redirects = 0;
  char* url = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_REDIRECT_COUNT, &redirects) != CURLE_OK || redirects == 0 ||
      curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url) != CURLE_OK || url == nullptr) {
    return true;
  }
  const std::string host = HostOfText(url);
  if (host.empty() || std::find(hosts_.begin(), hosts_.end(), host) != hosts_.end()) return true;
  stopped_ = url;
  return false;
}

std::string RequestCookies::ResumeStopped(CURL* easy) {
  std::string url;
  url.swap(stopped_);
  LoadFor(easy, HostOfText(url.c_str()));
  return url;
}

void RequestCookies::Merge(CURL* easy) {
  // Only what this request changed goes back, so that a concurrent request's
  // newer cookie is not overwritten with the value this one started with.
  // New cookies keep the engine's order: libcurl lists the cookies of one
  // registrable domain (its last two labels) in the order it took them, so
  // of the cookies one host can receive, those set first come first.
  std::map<SlotKey, const Cookie*> before;
  for (const Cookie& cookie : loaded_) before.emplace(KeyOf(cookie), &cookie);
  std::vector<Cookie> stored;
  std::set<SlotKey> kept;
  for (const Cookie& cookie : EngineCookies(easy)) {
    SlotKey key = KeyOf(cookie);
    const auto found = before.find(key);
    if (found == before.end() || !(*found->second == cookie)) stored.push_back(cookie);
    kept.insert(std::move(key));
  }
  std::vector<Cookie> removed;
  for (const auto& [key, cookie] : before) {
    if (kept.count(key) == 0) removed.push_back(*cookie);
  }
  if (!stored.empty() || !removed.empty()) jar_.Apply(stored, removed, Now());
}

}  // namespace curlbackend
}  // namespace velmo
