// The cookies of one libcurl request: the Cookie header of each request it
// sends, built from the process jar by the RFC 6265 rules, and the cookies
// its responses set, read and written back to the jar. Concurrent requests
// meet only in the jar.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/cookies/CookieParser.h"
#include "platform/http/BackendCurl.h"

namespace velmo {
namespace curlbackend {
namespace {

// Of one response, at most this many Set-Cookie lines are taken, as by
// libcurl's cookie engine.
constexpr size_t kMostCookiesSetByResponse = 50;

std::string Trimmed(const char* data, size_t length) {
  size_t begin = 0;
  while (begin < length && (data[begin] == ' ' || data[begin] == '\t')) ++begin;
  while (length > begin && (data[length - 1] == ' ' || data[length - 1] == '\t' ||
                            data[length - 1] == '\r' || data[length - 1] == '\n')) {
    --length;
  }
  return std::string(data + begin, length - begin);
}

// RFC 6265bis 5.7 step 16: a response that is not secure may not set or
// remove a cookie whose name equals a Secure cookie's, of a domain either
// within the other, at a path within the Secure one's. `known` are the jar's
// cookies for the host that received the response.
bool ShadowsSecureCookie(const Cookie& cookie, const std::vector<Cookie>& known) {
  return std::any_of(known.begin(), known.end(), [&](const Cookie& other) {
    return other.secure && other.name == cookie.name &&
           (DomainMatches(other.domain, cookie.domain) ||
            DomainMatches(cookie.domain, other.domain)) &&
           PathMatches(cookie.path, other.path);
  });
}

// One response's changes in header order; a later line for a slot takes the
// place of an earlier one, and a replaced cookie keeps its place, so that it
// keeps the creation of its first setting.
struct ResponseChanges {
  std::vector<Cookie> stored;
  std::vector<Cookie> removed;

  void Store(Cookie cookie) {
    Drop(removed, cookie);
    for (Cookie& earlier : stored) {
      if (earlier.SameSlot(cookie)) {
        earlier = std::move(cookie);
        return;
      }
    }
    stored.push_back(std::move(cookie));
  }
  void Remove(Cookie cookie) {
    Drop(stored, cookie);
    Drop(removed, cookie);
    removed.push_back(std::move(cookie));
  }

 private:
  static void Drop(std::vector<Cookie>& cookies, const Cookie& slot) {
    cookies.erase(std::remove_if(cookies.begin(), cookies.end(),
                                 [&](const Cookie& c) { return c.SameSlot(slot); }),
                  cookies.end());
  }
};

}  // namespace

std::string RequestCookies::HeaderFor(const CookieTarget& target) {
  return jar_.RequestHeader(target, NowSeconds());
}

void RequestCookies::SetHeader(CURL* easy, std::string header) {
  header_ = std::move(header);
  SetOption(easy, CURLOPT_COOKIE, header_.empty() ? nullptr : header_.c_str(), "CURLOPT_COOKIE");
}

void RequestCookies::SendTo(CURL* easy, const CookieTarget& target) {
  SetHeader(easy, HeaderFor(target));
}

bool RequestCookies::ReadyToSend(CURL* easy) {
  // The first request of a run goes out with the header set for it.
  long redirects = 0;
  char* url = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_REDIRECT_COUNT, &redirects) != CURLE_OK || redirects == 0 ||
      curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url) != CURLE_OK || url == nullptr) {
    return true;
  }
  CookieTarget target;
  std::string header;
  if (ParseCookieTarget(url, &target) == 0) header = HeaderFor(target);
  if (header == header_) return true;
  stopped_ = url;
  stoppedHeader_ = std::move(header);
  return false;
}

std::string RequestCookies::ResumeStopped(CURL* easy) {
  std::string url;
  url.swap(stopped_);
  SetHeader(easy, std::move(stoppedHeader_));
  stoppedHeader_.clear();
  return url;
}

void RequestCookies::TakeSetCookie(CURL* easy, const char* value, size_t length) {
  if (received_.empty()) {
    char* url = nullptr;
    receivedByValid_ = curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK &&
                       url != nullptr && ParseCookieTarget(url, &receivedBy_) == 0;
  }
  received_.push_back(Trimmed(value, length));
}

void RequestCookies::ResponseEnded() {
  if (received_.empty()) return;
  std::vector<std::string> texts;
  texts.swap(received_);
  if (!receivedByValid_) return;
  const CookieTarget& target = receivedBy_;
  std::vector<Cookie> known;  // read once, for a response that is not secure
  bool knownRead = false;
  ResponseChanges changes;
  size_t taken = 0;
  for (const std::string& text : texts) {
    if (taken == kMostCookiesSetByResponse) break;
    // RFC 6265 5.2 steps 2 to 5: no "=" before the attributes, no cookie.
    const size_t equals = text.find('=');
    const size_t semicolon = text.find(';');
    if (equals == std::string::npos || (semicolon != std::string::npos && semicolon < equals)) {
      continue;
    }
    const std::string name = Trimmed(text.data(), equals);
    ParsedSetCookie parsed = ParseSetCookie(target, name, text.substr(equals + 1));
    if (parsed.outcome == SetCookieOutcome::Reject) continue;
    if (!target.secure) {
      // A Secure cookie comes only from a secure response, and stays.
      if (parsed.cookie.secure) continue;
      if (!knownRead) {
        known = jar_.ForHost(target.host, NowSeconds());
        knownRead = true;
      }
      if (ShadowsSecureCookie(parsed.cookie, known)) continue;
    }
    ++taken;
    if (parsed.outcome == SetCookieOutcome::Store) {
      changes.Store(std::move(parsed.cookie));
    } else {
      changes.Remove(std::move(parsed.cookie));
    }
  }
  if (!changes.stored.empty() || !changes.removed.empty()) {
    jar_.Apply(changes.stored, changes.removed, NowSeconds());
  }
}

}  // namespace curlbackend
}  // namespace velmo
