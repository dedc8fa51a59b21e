// CVelmoWeb: one content item downloaded into the cache, and the product web
// site's two cookies with the installation's affiliate id.
#include <cstring>
#include <string>

#include "frame/Configuration.h"
#include "frame/UserAgent.h"
#include "platform/cache/CacheDownload.h"
#include "platform/cookies/CookieStore.h"
#include "provider/VelmoCustom.h"
#include "provider/VelmoReg.h"
#include "velmo/VelmoWeb.h"
#include "weblinks/AffiliateCookie.h"
#include "weblinks/UrlText.h"

namespace {

// The fixed expiry of both cookies, in the cookie date format.
constexpr const char* kCookieExpiry = "Sat, 01-Jan-2050 00:00:00 GMT";
// The room given to the download for the path (MAX_PATH).
constexpr uint32_t kPathRoom = 260;
// The buffer the cookies are read into.
constexpr uint32_t kCookieBufferSize = 1024;

}  // namespace

int32_t CVelmoWeb::DownloadContent(const char* item, std::string& path) {
  // Copied first: the item text may point into the path string.
  const std::string quotedItem = "'" + velmo::TextOf(item) + "'";
  CVelmoCustom custom;
  std::string url;
  // The result is not examined: without a link the address stays empty and
  // the download reports the failure.
  custom.GetDownloadContentLink(url);
  AddParameter(url, "type", "client");
  AddParameter(url, "itemId", quotedItem.c_str());
  // Room for 260 characters, the current text kept; afterwards the text runs
  // to the first zero, the previous text when nothing was written.
  if (path.size() < kPathRoom) path.resize(kPathRoom, '\0');
  const int32_t result =
      velmo::URLDownloadToCacheFile(url.c_str(), &path[0], kPathRoom, velmo::kUserAgent);
  path.resize(std::strlen(path.c_str()));
  return result;
}

void CVelmoWeb::SetCookies() {
  const std::string base = velmo::WebBaseAddress();
  uint32_t id = 0;
  const int32_t read = VELMOREG()->GetProfileLongValue(nullptr, "AffID", &id, 0);
  if (read < 0 || id == 0) {
    // No id in the store: take the one the web site's cookies carry, or 1.
    id = 0;
    std::string cookies(kCookieBufferSize, '\0');
    uint32_t length = kCookieBufferSize;
    if (velmo::InternetGetCookie(base.c_str(), nullptr, &cookies[0], &length) == 0 && length != 0) {
      cookies.resize(length);
      id = static_cast<uint32_t>(velmo::AffiliateIdInCookies(cookies));
    }
    if (id == 0) id = 1;
    VELMOREG()->SetProfileLongValue(nullptr, "AffID", id);
  }
  // Both cookies on every call; a failed write goes unnoticed.
  const std::string norvane = velmo::SignedDecimal(id) + ";expires=" + kCookieExpiry;
  velmo::InternetSetCookie(base.c_str(), "Norvane", norvane.c_str());
  // The add-on name is the cookie's value only, never its attributes.
  const std::string addon =
      velmo::AddonCookieValue(VELMOREG()->GetAddonName()) + ";expires=" + kCookieExpiry;
  if (velmo::InternetSetCookie(base.c_str(), "addon", addon.c_str()) ==
      velmo::kCookieErrorInvalidParameter) {
    // A name too long for a cookie: the site must not go on reading the
    // previous name as the installation's.
    velmo::InternetSetCookie(base.c_str(), "addon", ";max-age=0");
  }
}
