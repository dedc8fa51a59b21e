// CVelmoWeb's page operations: each composes its page's address and opens it
// through OpenNvURL.
#include <string>

#include "frame/Configuration.h"
#include "platform/shell/ShellLauncher.h"
#include "provider/VelmoCustom.h"
#include "provider/VelmoReg.h"
#include "velmo/VelmoWeb.h"

namespace {

// A product web site page: the base address followed directly by its path.
std::string ProductPage(const char* path) { return velmo::WebBaseAddress() + path; }

}  // namespace

// The provider's links are read into a fresh string, and their results are
// not examined: a link that cannot be read leaves the string empty, and the
// page still opens with what the parameters make of it.

void CVelmoWeb::GoHome() {
  std::string url;
  CVelmoCustom().GetHomeLink(url);
  ReplaceURLTags(url);
  OpenNvURL(url.c_str(), 0, nullptr, velmo::kShowNormal);
}

void CVelmoWeb::GoToHelp(const char* page) {
  std::string url;
  GetHelpUrl(page, url);
  OpenNvURL(url.c_str(), 0, nullptr, velmo::kShowNormal);
}

void CVelmoWeb::GoToPage(const char* page) {
  std::string url;
  GetPageUrl(page, url);
  OpenNvURL(url.c_str(), 0, nullptr, velmo::kShowNormal);
}

void CVelmoWeb::GoToGallery(ContentType type, const char* colName, const char* catName) {
  std::string url;
  CVelmoCustom().GetOnlineGalleryLink(url, type);
  ReplaceURLTags(url);
  if (type != 0) AddParameter(url, "typeId", static_cast<uint32_t>(type));
  if (colName != nullptr) AddParameter(url, "colName", colName);
  if (catName != nullptr) AddParameter(url, "catName", catName);
  OpenNvURL(url.c_str(), 1, nullptr, velmo::kShowNormal);
}

void CVelmoWeb::GoToDaily() {
  std::string url;
  CVelmoCustom().GetDailyGalleryLink(url);
  ReplaceURLTags(url);
  OpenNvURL(url.c_str(), 1, nullptr, velmo::kShowNormal);
}

void CVelmoWeb::GoToPurchases(const char* product) {
  std::string url;
  BuildProductUrl(ProductPage("/order.asp").c_str(), product, url);
  uint32_t affiliateId = 0;
  // Added when the read succeeds, also with the value 0.
  if (VELMOREG()->GetProfileLongValue(nullptr, "AffID", &affiliateId, 0) >= 0) {
    AddParameter(url, "aff_id", affiliateId);
  }
  AddParameter(url, "channel", VELMOREG()->GetChannelType());
  OpenNvURL(url.c_str(), 0, nullptr, velmo::kShowNormal);
}

void CVelmoWeb::GoToPurchaseThanks(const char* product) {
  std::string url;
  BuildProductUrl(ProductPage("/PurchaseThanks.asp").c_str(), product, url);
  AddParameter(url, "channel", VELMOREG()->GetChannelType());
  OpenNvURL(url.c_str(), 0, nullptr, velmo::kShowNormal);
}

void CVelmoWeb::GoToMoreInfo(const char* product, const char* anchor) {
  std::string url;
  BuildProductUrl(ProductPage("/more_info.asp").c_str(), product, url);
  OpenNvURL(url.c_str(), 0, anchor, velmo::kShowNormal);
}

void CVelmoWeb::GoToBonusContents(const char* product) {
  std::string url;
  BuildProductUrl(ProductPage("/BonusContents.asp").c_str(), product, url);
  OpenNvURL(url.c_str(), 0, nullptr, velmo::kShowNormal);
}

void CVelmoWeb::GoToUninstall() {
  std::string url = ProductPage("/uninstall.asp");
  uint32_t version = 0;
  // Not examined: "version" is always sent, 0 when nothing was read.
  VELMOREG()->GetGlobalLongValue(nullptr, "Version", &version, 0);
  AddParameter(url, "version", version);
  OpenNvURL(url.c_str(), 1, nullptr, velmo::kShowNoActivate);
}
