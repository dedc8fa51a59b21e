// The address of a cookie operation taken apart with libcurl's URL API, as
// the HTTP client reads the addresses it requests.
#include "platform/cookies/CookieRules.h"
#include "platform/curl/CurlHandles.h"
#include "platform/curl/CurlUrl.h"
#include "platform/wininet/WinInetErrors.h"

namespace velmo {

// Splits an address into the host, path and secure flag that cookie matching works on, or returns
// an error number. The scheme is settled before `target` is touched, while a refused host or path
// can leave it partly filled, so a caller reads it only after 0.
uint32_t ParseCookieTarget(const char* url, CookieTarget* target) {
  using curlbackend::UrlPart;
  if (url == nullptr) return kErrorInternetInvalidUrl;
  const curlbackend::UrlHandle handle(curl_url());
  if (!handle) return kErrorInternetInvalidUrl;
  const CURLUcode set = curl_url_set(handle.get(), CURLUPART_URL, url, 0);
  if (set == CURLUE_UNSUPPORTED_SCHEME) return kErrorInternetUnrecognizedScheme;
  if (set != CURLUE_OK) return kErrorInternetInvalidUrl;
  std::string scheme;
  if (!UrlPart(handle.get(), CURLUPART_SCHEME, &scheme)) return kErrorInternetInvalidUrl;
  scheme = LowerCase(scheme);
  if (scheme != "http" && scheme != "https") return kErrorInternetUnrecognizedScheme;
  target->host = curlbackend::HostOf(handle.get());
  if (!curlbackend::HostTextIsSound(target->host)) return kErrorInternetInvalidUrl;
  if (!UrlPart(handle.get(), CURLUPART_PATH, &target->path)) return kErrorInternetInvalidUrl;
  if (target->path.empty()) target->path = "/";
  target->secure = scheme == "https";
  return 0;
}

}  // namespace velmo
