// Download addresses parsed with libcurl's URL API (RFC 3986, with dot
// segments removed), so that the request and the cache name agree with what
// the HTTP client sends.
#include <curl/curl.h>

#include <memory>

#include "platform/cache/DownloadAddress.h"
#include "platform/cookies/CookieRules.h"

namespace velmo {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// One part of the address; false when it is absent.
bool Part(CURLU* url, CURLUPart which, std::string* text, unsigned flags = 0) {
  char* raw = nullptr;
  if (curl_url_get(url, which, &raw, flags) != CURLUE_OK) return false;
  *text = raw;
  curl_free(raw);
  return true;
}

bool IsPlain(const std::string& text) {
  for (const char c : text) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && !(c >= '0' && c <= '9')) return false;
  }
  return true;
}

std::string ExtensionOf(const std::string& path) {
  constexpr std::size_t kLongest = 8;
  const std::string segment = path.substr(path.rfind('/') + 1);
  const std::size_t dot = segment.rfind('.');
  if (dot == std::string::npos) return {};
  const std::string extension = segment.substr(dot + 1);
  if (extension.empty() || extension.size() > kLongest || !IsPlain(extension)) return {};
  return "." + extension;
}

}  // namespace

bool ParseDownloadAddress(const char* url, DownloadAddress* address) {
  if (url == nullptr) return false;
  std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
  // Blanks in an address are sent percent-encoded by the HTTP client.
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url, CURLU_ALLOW_SPACE) != CURLUE_OK) {
    return false;
  }
  std::string scheme;
  std::string port;
  std::string path;
  if (!Part(handle.get(), CURLUPART_SCHEME, &scheme) ||
      !Part(handle.get(), CURLUPART_HOST, &address->host) ||
      !Part(handle.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) ||
      !Part(handle.get(), CURLUPART_PATH, &path)) {
    return false;
  }
  if (scheme != "http" && scheme != "https") return false;
  address->secure = scheme == "https";
  const unsigned long number = std::stoul(port);  // libcurl checked: 0 to 65535
  if (number == 0 || address->host.empty() || !HostTextIsSound(address->host)) return false;
  address->port = static_cast<uint16_t>(number);
  address->object = path;
  std::string query;
  // An empty query is dropped from the normalised address too, so the object
  // sent and the cache name agree.
  if (Part(handle.get(), CURLUPART_QUERY, &query) && !query.empty()) address->object += "?" + query;
  address->extension = ExtensionOf(path);
  if (curl_url_set(handle.get(), CURLUPART_FRAGMENT, nullptr, 0) != CURLUE_OK) return false;
  return Part(handle.get(), CURLUPART_URL, &address->normalised);
}

}  // namespace velmo
