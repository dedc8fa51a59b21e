// The exchange of cookies between the process jar and one libcurl handle's
// own cookie engine: loaded for each host before the request goes there,
// merged back at its end. Concurrent handles never share an engine (libcurl
// does not support sharing cookies across threads); they meet only in the
// jar.
#include <algorithm>
#include <ctime>
#include <map>
#include <new>
#include <set>
#include <string>
#include <tuple>

#include "platform/curl/CookieEngine.h"
#include "platform/curl/CurlUrl.h"
#include "platform/http/BackendCurl.h"

namespace velmo {
namespace curlbackend {
namespace {

int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

SlotKey KeyOf(const Cookie& cookie) { return {cookie.domain, cookie.path, cookie.name}; }

// What the handle's cookie engine holds now.
std::vector<Cookie> EngineCookies(CURL* easy) {
  std::vector<Cookie> cookies;
  Check("curl_easy_getinfo(CURLINFO_COOKIELIST)", ListEngineCookies(easy, &cookies));
  return cookies;
}

std::string HostOfText(const char* url) {
  UrlHandle parsed(curl_url());
  if (!parsed) throw std::bad_alloc();
  if (curl_url_set(parsed.get(), CURLUPART_URL, url, 0) != CURLUE_OK) return std::string();
  return HostOf(parsed.get());
}

}  // namespace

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
    if (!LineCanCarry(cookie)) continue;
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
