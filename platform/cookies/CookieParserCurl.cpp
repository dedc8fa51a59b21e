// Set-Cookie texts read by libcurl's cookie engine. The engine is fed through
// CURLOPT_COOKIELIST, where it has no request context, so the context that
// RFC 6265 5.3 needs (request host, default path) is supplied here, and the
// engine's list tells what it made of the text.
#include "platform/cookies/CookieParser.h"

#include <curl/curl.h>

#include <cstring>
#include <vector>

#include "platform/cookies/CookieSites.h"
#include "platform/curl/CookieEngine.h"
#include "platform/curl/CurlHandles.h"

namespace velmo {
namespace {

// A handle whose only use is its own cookie engine.
class CookieEngine {
 public:
  CookieEngine() : handle_(curl_easy_init()) {
    ok_ = handle_ && curl_easy_setopt(handle_.get(), CURLOPT_COOKIEFILE, "") == CURLE_OK;
  }

  // The cookies the engine keeps after reading `header`. It lists only
  // cookies that carry a domain and are not expired.
  std::vector<Cookie> Read(const std::string& header) {
    std::vector<Cookie> cookies;
    if (!ok_ || curl_easy_setopt(handle_.get(), CURLOPT_COOKIELIST, header.c_str()) != CURLE_OK) {
      return cookies;
    }
    curlbackend::ListEngineCookies(handle_.get(), &cookies);
    return cookies;
  }

 private:
  const curlbackend::EasyHandle handle_;
  bool ok_ = false;
};

// The one cookie the engine keeps from `header`, in a fresh engine.
bool ReadOne(const std::string& header, Cookie* cookie) {
  std::vector<Cookie> kept = CookieEngine().Read(header);
  if (kept.size() != 1) return false;
  *cookie = kept.front();
  return true;
}

constexpr char kHostPrefix[] = "__Host-";
constexpr char kHostPrefixRead[] = "__HostPrefix_";  // no prefix the engine knows

bool HasControlCharacter(const std::string& text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// RFC 6265 5.3 step 5, by the same libpsl rule that libcurl applies to the
// cookies of responses.
bool DomainIsNotPublicSuffix(const std::string& host, const std::string& domain) {
  if (host == domain || IsIpAddress(domain)) return true;
  return PublicSuffixAllowsCookieDomain(host, domain);
}

// An IPv6 literal is named without its brackets in a Domain attribute.
std::string DomainAttributeFor(const std::string& host) {
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    return host.substr(1, host.size() - 2);
  }
  return host;
}

}  // namespace

ParsedSetCookie ParseSetCookie(const CookieTarget& target, const std::string& name,
                               const std::string& data) {
  ParsedSetCookie parsed;
  if (name.empty() || HasControlCharacter(name) || HasControlCharacter(data)) return parsed;

  // RFC 6265 5.2 step 1: the value runs to the first ";", the attributes
  // follow. The default path goes first so that a Path attribute wins over it.
  const std::size_t semicolon = data.find(';');
  const std::string value = data.substr(0, semicolon);
  const std::string attributes = semicolon == std::string::npos ? "" : data.substr(semicolon);
  const auto headerNamed = [&](const std::string& cookieName) {
    return "Set-Cookie: " + cookieName + "=" + value + "; path=" + DefaultPath(target.path) +
           attributes;
  };
  const std::string header = headerNamed(name);
  // A trailing Max-Age overrides every expiry in the text, so these two
  // readings show the cookie even when the text expires it.
  const std::string alive = "; max-age=86400";
  const std::string hostDomain = "; domain=" + DomainAttributeFor(target.host);

  // The engine takes a "__Host-" cookie only without a Domain attribute, so
  // with the request host as its domain it reads one under another name, and
  // the prefix's rules (RFC 6265bis 4.1.3.2: Secure, path "/", no Domain) are
  // held here.
  const bool hostPrefix = name.compare(0, std::strlen(kHostPrefix), kHostPrefix) == 0;
  const std::string hostOnlyHeader =
      hostPrefix ? headerNamed(kHostPrefixRead + name.substr(std::strlen(kHostPrefix))) : header;

  Cookie shape;
  bool hostOnly = false;
  if (hostPrefix) {
    // Listed without the host as its domain: the text has a Domain.
    if (ReadOne(hostOnlyHeader + alive, &shape)) return parsed;
    if (!ReadOne(hostOnlyHeader + hostDomain + alive, &shape) || !shape.secure ||
        shape.path != "/") {
      return parsed;
    }
    shape.name = kHostPrefix + shape.name.substr(std::strlen(kHostPrefixRead));
    hostOnly = true;
  } else if (!ReadOne(header + alive, &shape)) {
    // The engine drops a cookie without a domain; with the request host as
    // its domain it is kept unless the text itself is refused.
    if (!ReadOne(header + hostDomain + alive, &shape)) return parsed;
    hostOnly = true;
  }
  shape.domain = LowerCase(shape.domain);
  if (hostOnly) {
    shape.domain = target.host;
  } else if (!DomainMatches(target.host, shape.domain) ||
             (IsIpAddress(shape.domain) && shape.domain != target.host)) {
    return parsed;  // RFC 6265 5.3 step 6: a domain the host is not within
  } else if (!DomainIsNotPublicSuffix(target.host, shape.domain)) {
    return parsed;
  }
  shape.includeSubdomains = !hostOnly;
  // RFC 6265 5.2.4: a Path that does not start with "/" counts as absent.
  if (shape.path.empty() || shape.path.front() != '/') shape.path = DefaultPath(target.path);

  Cookie actual;
  parsed.cookie = shape;
  // A text that expires the cookie at once (Max-Age=0, a past Expires) may
  // still be listed by the engine with an expiry in the past.
  if (!ReadOne(hostOnly ? hostOnlyHeader + hostDomain : header, &actual) ||
      actual.ExpiredAt(NowSeconds())) {
    parsed.outcome = SetCookieOutcome::Remove;
    return parsed;
  }
  parsed.cookie.expires = actual.expires;
  parsed.outcome = SetCookieOutcome::Store;
  return parsed;
}

}  // namespace velmo
