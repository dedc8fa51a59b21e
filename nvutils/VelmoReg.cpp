// CVelmoReg on the SQLite settings file.
#include "provider/VelmoReg.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "nvutils/SettingsDatabase.h"

using nvutils::SettingsDatabase;
using nvutils::SettingValue;
using nvutils::ValueKind;

namespace {

// Defaults for values that an installation has not set.
constexpr uint16_t kDefaultLanguage = 9;
constexpr uint32_t kDefaultChannel = 0;

// Null pointers are refused here, before Read turns them into strings. A value of another kind has
// already been copied into *value when kWrongKind comes back, so callers go by the result first.
int32_t ReadKind(const char* key, const char* name, ValueKind kind, SettingValue* value) {
  if (key == nullptr || name == nullptr) return nvutils::kBadArguments;
  const int32_t result = SettingsDatabase::Instance().Read(key, name, value);
  if (result < 0) return result;
  return value->kind == kind ? nvutils::kOk : nvutils::kWrongKind;
}

// Unless value is null, *value is written on failure too: it gets defaultValue while the failure
// code is still returned. A caller may therefore use the number and ignore the result, or tell an
// unset value from a stored one by the code.
int32_t ReadNumber(const char* key, const char* name, uint32_t* value, uint32_t defaultValue) {
  if (value == nullptr) return nvutils::kBadArguments;
  SettingValue stored;
  const int32_t result = ReadKind(key, name, ValueKind::Number, &stored);
  *value = result < 0 ? defaultValue : stored.number;
  return result;
}

#if defined(_WIN32)
// $BROWSER is a Unix convention, and its list separator is the colon of a
// drive letter here: the system's default handler stands for the browser.
bool BrowserFromEnvironment(std::string* /*program*/) { return false; }
#else
// $BROWSER is a colon-separated list; its first entry serves when it is a
// plain program (no "%s" command template, no arguments).
bool BrowserFromEnvironment(std::string* program) {
  const char* list = std::getenv("BROWSER");
  if (list == nullptr) return false;
  // Takes everything before the first colon, or the whole string without one: "firefox:chromium"
  // gives "firefox". Later entries are not tried when the first is refused, as in ":chromium",
  // whose first entry is empty.
  std::string first(list, std::strcspn(list, ":"));
  if (first.empty() || first.find_first_of("% \t") != std::string::npos) return false;
  *program = first;
  return true;
}
#endif

}  // namespace

int32_t CVelmoReg::GetBinaryValue(const char* key, const char* name, unsigned char** data,
                                  uint32_t* size, int /*flag*/, const char* /*extra*/) {
  if (data == nullptr || size == nullptr) return nvutils::kBadArguments;
  SettingValue stored;
  const int32_t result =
      ReadKind(key != nullptr ? key : nvutils::kProfileKey, name, ValueKind::Binary, &stored);
  if (result < 0) return result;
  // The buffer passes to the caller and comes from ::operator new, so it must be released with
  // ::operator delete, not free or delete[]. An empty value still gives a non-null buffer, with
  // *size 0. On the failure returns above, *data and *size stay untouched.
  auto* buffer = static_cast<unsigned char*>(::operator new(stored.bytes.size()));
  std::memcpy(buffer, stored.bytes.data(), stored.bytes.size());
  *data = buffer;
  *size = static_cast<uint32_t>(stored.bytes.size());
  return nvutils::kOk;
}

int32_t CVelmoReg::SetBinaryValue(const char* key, const char* name, unsigned char* data,
                                  uint32_t size, const char* /*extra*/) {
  // Null data is accepted with size 0 and stores an empty value.
  if (name == nullptr || (data == nullptr && size != 0)) return nvutils::kBadArguments;
  SettingValue value;
  value.kind = ValueKind::Binary;
  value.bytes.assign(reinterpret_cast<const char*>(data), size);
  return SettingsDatabase::Instance().Write(key != nullptr ? key : nvutils::kProfileKey, name,
                                            value);
}

int32_t CVelmoReg::GetProfileLongValue(const char* key, const char* name, uint32_t* value,
                                       uint32_t defaultValue) {
  return ReadNumber(key != nullptr ? key : nvutils::kProfileKey, name, value, defaultValue);
}

// Differs from GetProfileLongValue only for a null key; with the same non-null key both read the
// same value.
int32_t CVelmoReg::GetGlobalLongValue(const char* key, const char* name, uint32_t* value,
                                      uint32_t defaultValue) {
  return ReadNumber(key != nullptr ? key : nvutils::kGlobalKey, name, value, defaultValue);
}

// To set what GetGlobalLongValue reads under a null key, pass kGlobalKey here, since null means
// the profile key.
int32_t CVelmoReg::SetProfileLongValue(const char* key, const char* name, uint32_t number) {
  if (name == nullptr) return nvutils::kBadArguments;
  SettingValue value;
  value.kind = ValueKind::Number;
  value.number = number;
  return SettingsDatabase::Instance().Write(key != nullptr ? key : nvutils::kProfileKey, name,
                                            value);
}

// The store is opened without being created, so the very first value has to be written outside an
// update. After kOk the same thread must call EndUpdate; after a failure there is nothing to end.
int32_t CVelmoReg::BeginUpdate() { return SettingsDatabase::Instance().BeginUpdate(); }

int32_t CVelmoReg::EndUpdate() noexcept { return SettingsDatabase::Instance().EndUpdate(); }

uint32_t CVelmoReg::GetChannelType() {
  uint32_t channel = kDefaultChannel;
  ReadNumber(nvutils::kGlobalKey, "ChannelType", &channel, kDefaultChannel);
  return channel;
}

uint16_t CVelmoReg::GetCurrentLanguage(int /*reserved*/) {
  uint32_t language = kDefaultLanguage;
  ReadNumber(nvutils::kGlobalKey, "Language", &language, kDefaultLanguage);
  // Keeps the low 16 bits: a stored 65537 comes back as 1.
  return static_cast<uint16_t>(language);
}

// A missing value, one of another kind and a failed read all give the empty string.
std::string CVelmoReg::GetAddonName() const {
  SettingValue stored;
  return ReadKind(nvutils::kGlobalKey, "AddonName", ValueKind::Text, &stored) < 0 ? std::string()
                                                                                  : stored.bytes;
}

int32_t CVelmoReg::GetDefaultWebBrowser(std::string& program) {
  SettingValue stored;
  const int32_t result = ReadKind(nvutils::kGlobalKey, "WebBrowser", ValueKind::Text, &stored);
  if (result >= 0) {
    program = stored.bytes;
    return nvutils::kOk;
  }
  // Reached after any failed read, not just a missing value. If the environment gives nothing
  // either, the store's failure is returned and program is left as it was.
  return BrowserFromEnvironment(&program) ? nvutils::kOk : result;
}

CVelmoReg* VELMOREG() {
  static CVelmoReg store;  // stateless; the state lives in the settings file
  return &store;
}
