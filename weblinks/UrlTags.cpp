// CVelmoWeb::ReplaceURLTags: the tags of the provider's links, each replaced by
// its query parameter, with the setting read only for a tag that is replaced.
#include <string>

#include "provider/VelmoReg.h"
#include "velmo/VelmoWeb.h"
#include "weblinks/UrlText.h"

namespace {

// A number read that fails gives 0.
uint32_t ProfileNumber(const char* name) {
  uint32_t value = 0;
  return VELMOREG()->GetProfileLongValue(nullptr, name, &value, 0) < 0 ? 0 : value;
}

uint32_t GlobalNumber(const char* name) {
  uint32_t value = 0;
  return VELMOREG()->GetGlobalLongValue(nullptr, name, &value, 0) < 0 ? 0 : value;
}

uint32_t StoredUserId() {
  uint32_t userId = 0;
  // Below 0 also when no id is assigned yet (E_NO_USER_ID) or the store is
  // damaged (E_STORE): both give 0.
  return VelmoBrowserGetUserId(&userId) < 0 ? 0 : userId;
}

std::string NumberPair(const char* name, uint32_t value) {
  return std::string(name) + "=" + velmo::SignedDecimal(value);
}

struct AddressTag {
  const char* tag;
  std::string (*replacement)();
};

// In this order: a replacement that holds a later tag has it replaced too.
const AddressTag kTags[] = {
    {"[CURR_LANG]", [] { return NumberPair("lang", VELMOREG()->GetCurrentLanguage(0)); }},
    {"[AFF_ID]", [] { return NumberPair("aff_id", ProfileNumber("AffID")); }},
    {"[USER_ID]", [] { return NumberPair("pn", StoredUserId()); }},
    {"[VER_ID]", [] { return NumberPair("version", GlobalNumber("Version")); }},
    {"[SETUP_ID]", [] { return NumberPair("setup_id", GlobalNumber("SetupID")); }},
    {"[ADDON]", [] { return "addon=" + VELMOREG()->GetAddonName(); }},
    {"[CHANNEL]", [] { return NumberPair("channel", VELMOREG()->GetChannelType()); }},
};

// Every occurrence, left to right; inserted text is not searched again.
void ReplaceAll(std::string& url, const std::string& tag, const std::string& replacement) {
  std::string result;
  std::size_t from = 0;
  for (std::size_t at = url.find(tag); at != std::string::npos; at = url.find(tag, from)) {
    result.append(url, from, at - from);
    result += replacement;
    from = at + tag.size();
  }
  result.append(url, from, std::string::npos);
  url.swap(result);
}

}  // namespace

int32_t CVelmoWeb::ReplaceURLTags(std::string& url) {
  for (const AddressTag& entry : kTags) {
    // A tag that starts the address stands for no pair: it stays, everywhere.
    const std::size_t first = url.find(entry.tag);
    if (first == std::string::npos || first == 0) continue;
    ReplaceAll(url, entry.tag, entry.replacement());
  }
  return 0;
}
