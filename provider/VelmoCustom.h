// CVelmoCustom: the source of the product's web links. Constructed for one
// query and destroyed right after. Each operation writes an absolute web
// address into the string; the home, gallery and daily links may carry the
// address tags ("[CURR_LANG]", "[AFF_ID]", ...).
#pragma once

#include <cstdint>
#include <string>

#include "provider/ContentType.h"
#include "provider/NvUtilsApi.h"

class NVUTILS_API CVelmoCustom {
 public:
  CVelmoCustom();
  virtual ~CVelmoCustom();
  CVelmoCustom(const CVelmoCustom&) = delete;
  CVelmoCustom& operator=(const CVelmoCustom&) = delete;

  int32_t GetHomeLink(std::string& link);
  int32_t GetHelpLink(std::string& link);
  int32_t GetOnlineGalleryLink(std::string& link, ContentType type);
  int32_t GetDailyGalleryLink(std::string& link);
  int32_t GetDownloadContentLink(std::string& link);
};
