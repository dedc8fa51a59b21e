// CVelmoCustom: the product's links from key "Links", with defaults on the
// product web site base address.
#include "provider/VelmoCustom.h"

#include <cstdlib>

#include "nvutils/SettingsDatabase.h"

namespace {

std::string WebBase() {
  const char* value = std::getenv("VELMO_WEB_BASE");
  std::string base = (value != nullptr && *value != '\0') ? value : NVUTILS_DEFAULT_WEB_BASE;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

// The stored link, or the default when none is stored. A damaged store
// leaves the string as it was and reports the failure.
int32_t ReadLink(const char* name, const char* defaultPath, std::string& link) {
  nvutils::SettingValue stored;
  const int32_t result = nvutils::SettingsDatabase::Instance().Read("Links", name, &stored);
  if (result >= 0 && stored.kind == nvutils::ValueKind::Text) {
    link = stored.bytes;
    return nvutils::kOk;
  }
  if (result == nvutils::kNotFound || result == nvutils::kNoStore) {
    link = WebBase() + defaultPath;
    return nvutils::kOk;
  }
  return result < 0 ? result : nvutils::kWrongKind;
}

}  // namespace

CVelmoCustom::CVelmoCustom() = default;
CVelmoCustom::~CVelmoCustom() = default;

int32_t CVelmoCustom::GetHomeLink(std::string& link) {
  return ReadLink("Home", "/home.asp?[CURR_LANG]&[AFF_ID]&[CHANNEL]", link);
}

int32_t CVelmoCustom::GetHelpLink(std::string& link) {
  return ReadLink("Help", "/help.asp", link);
}

int32_t CVelmoCustom::GetOnlineGalleryLink(std::string& link, ContentType /*type*/) {
  return ReadLink("OnlineGallery", "/gallery.asp?[CURR_LANG]&[VER_ID]&[SETUP_ID]", link);
}

int32_t CVelmoCustom::GetDailyGalleryLink(std::string& link) {
  return ReadLink("DailyGallery", "/daily.asp?[CURR_LANG]&[CHANNEL]", link);
}

int32_t CVelmoCustom::GetDownloadContentLink(std::string& link) {
  return ReadLink("DownloadContent", "/content.asp", link);
}
