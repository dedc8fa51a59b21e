// CVelmoWeb: query parameters without duplicates, the default parameters, and
// the product page, product and help addresses.
#include <string>

#include "frame/Configuration.h"
#include "provider/VelmoCustom.h"
#include "provider/VelmoReg.h"
#include "velmo/VelmoWeb.h"
#include "weblinks/UrlText.h"

void CVelmoWeb::AddParameter(std::string& url, const char* name, const char* value) {
  const std::string pair = velmo::TextOf(name) + "=";
  // Plain substring search over the whole address, fragment included: a name
  // already present anywhere keeps its first value.
  if (url.find("?" + pair) != std::string::npos || url.find("&" + pair) != std::string::npos) {
    return;
  }
  // Copied before the first append: the value may point into `url`, which
  // the appends change and may move.
  const std::string valueText = velmo::TextOf(value);
  const char separator = url.find('?') == std::string::npos ? '?' : '&';
  url += separator;
  url += pair;
  url += valueText;
}

void CVelmoWeb::AddParameter(std::string& url, const char* name, uint32_t value) {
  AddParameter(url, name, velmo::SignedDecimal(value).c_str());
}

void CVelmoWeb::AddDefaultParameters(std::string& url) {
  // Both settings are read on every call, also when both names are present.
  const uint16_t language = VELMOREG()->GetCurrentLanguage(0);
  AddParameter(url, "lang", uint32_t{language});
  const std::string addon = VELMOREG()->GetAddonName();
  AddParameter(url, "addon", addon.c_str());
}

void CVelmoWeb::BuildProductUrl(const char* pageUrl, const char* product, std::string& url) {
  // Composed apart, so that texts pointing into `url` stay valid throughout.
  std::string address = velmo::TextOf(pageUrl);
  if (product != nullptr) AddParameter(address, "product", product);
  url.swap(address);
}

void CVelmoWeb::GetPageUrl(const char* page, std::string& url) {
  std::string address = velmo::WebBaseAddress() + "/page.asp";
  AddParameter(address, "page", page);
  AddDefaultParameters(address);
  url.swap(address);
}

void CVelmoWeb::GetHelpUrl(const char* page, std::string& url) {
  // The provider writes into the caller's string itself, so a page text that
  // points into it is copied first.
  const std::string pageText = velmo::TextOf(page);
  CVelmoCustom custom;
  // The result is not examined: without a help link the string keeps what
  // the caller had in it.
  custom.GetHelpLink(url);
  AddParameter(url, "page", pageText.c_str());
  AddDefaultParameters(url);
}
