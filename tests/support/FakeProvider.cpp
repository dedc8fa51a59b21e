// In-memory CVelmoReg and CVelmoCustom with failure switches and a call log.
#include "tests/support/FakeProvider.h"

#include <cstring>
#include <new>

#include "provider/VelmoCustom.h"
#include "provider/VelmoReg.h"

namespace fake {

// Keeps settings and links in one process-wide ProviderState and answers the provider's methods
// from it. Each recorded method locks StateMutex, logs the call, checks the switch that applies to
// it and then reads or changes the state; number reads share ReadNumber and link reads share
// ReadLink. State() itself takes no lock, so a test that touches it while other threads use the
// provider must hold StateMutex. The mutex is not recursive: Reset, CountCalls and provider
// methods must not be called while holding it.
ProviderState& State() {
  static ProviderState state;
  return state;
}

// The mutex lives outside ProviderState so that Reset can assign a whole new state while holding
// it.
std::mutex& StateMutex() {
  static std::mutex mutex;
  return mutex;
}

void Reset() {
  std::lock_guard<std::mutex> guard(StateMutex());
  State() = ProviderState();
}

std::size_t CountCalls(const std::string& prefix) {
  std::lock_guard<std::mutex> guard(StateMutex());
  std::size_t count = 0;
  // rfind with position 0 matches at the start of the text alone, so "GetProfile" counts
  // "GetProfileLongValue AffID". A full name also counts longer ones: "SetBinaryValue A" matches
  // "SetBinaryValue AB".
  for (const std::string& call : State().calls) count += call.rfind(prefix, 0) == 0 ? 1 : 0;
  return count;
}

}  // namespace fake

namespace {

using Guard = std::lock_guard<std::mutex>;

// The caller must hold StateMutex. Operations without a name are logged with a null one, as in
// "BeginUpdate (null)".
void Record(const std::string& operation, const char* name) {
  fake::State().calls.push_back(operation + " " + (name != nullptr ? name : "(null)"));
}

std::string Join(const char* scope, const char* name) {
  return std::string(scope) + "/" + (name != nullptr ? name : "");
}

int32_t ReadNumber(const char* op, const char* scope, const char* name, uint32_t* value,
                   uint32_t defaultValue) {
  Guard guard(fake::StateMutex());
  Record(op, name);
  auto& state = fake::State();
  const auto found = state.numbers.find(Join(scope, name));
  // A failing store and a missing value look the same to the caller: the default is stored and -1
  // returned.
  if (state.failReads || found == state.numbers.end()) {
    *value = defaultValue;
    return -1;
  }
  *value = found->second;
  return 0;
}

// Link reads are logged as "GetLink Home" and the like, not under the method's name. They do not
// look at failReads; a test makes one fail by leaving its link out, and then `link` keeps its old
// value.
int32_t ReadLink(const char* name, std::string& link) {
  Guard guard(fake::StateMutex());
  Record("GetLink", name);
  const auto found = fake::State().links.find(name);
  if (found == fake::State().links.end()) return -1;
  link = found->second;
  return 0;
}

}  // namespace

int32_t CVelmoReg::GetBinaryValue(const char* key, const char* name, unsigned char** data,
                                  uint32_t* size, int, const char*) {
  Guard guard(fake::StateMutex());
  Record("GetBinaryValue", name);
  auto& state = fake::State();
  // This check comes before the lookup, so an unavailable store is told apart from a missing
  // record. Neither case touches the out-values.
  if (state.failReads) return nvutils::kStoreUnavailable;
  const auto found = state.binary.find(Join(key, name));
  if (found == state.binary.end()) return nvutils::kNotFound;
  // The caller owns the buffer and frees it with ::operator delete, so it must come from
  // ::operator new. An empty record still gives a non-null pointer, with size 0.
  auto* buffer = static_cast<unsigned char*>(::operator new(found->second.size()));
  if (!found->second.empty()) std::memcpy(buffer, found->second.data(), found->second.size());
  *data = buffer;
  *size = static_cast<uint32_t>(found->second.size());
  return 0;
}

int32_t CVelmoReg::SetBinaryValue(const char* key, const char* name, unsigned char* data,
                                  uint32_t size, const char*) {
  Guard guard(fake::StateMutex());
  Record("SetBinaryValue", name);
  // The call is already logged, so CountCalls includes refused writes.
  if (fake::State().refuseWrites) return -1;
  fake::State().binary[Join(key, name)].assign(data, data + size);
  return 0;
}

int32_t CVelmoReg::GetProfileLongValue(const char*, const char* name, uint32_t* value,
                                       uint32_t defaultValue) {
  return ReadNumber("GetProfileLongValue", "profile", name, value, defaultValue);
}

int32_t CVelmoReg::GetGlobalLongValue(const char*, const char* name, uint32_t* value,
                                      uint32_t defaultValue) {
  return ReadNumber("GetGlobalLongValue", "global", name, value, defaultValue);
}

int32_t CVelmoReg::SetProfileLongValue(const char*, const char* name, uint32_t value) {
  Guard guard(fake::StateMutex());
  Record("SetProfileLongValue", name);
  if (fake::State().refuseWrites) return -1;
  // The key argument is ignored and the scope is fixed: GetProfileLongValue reads this value back,
  // GetGlobalLongValue does not.
  fake::State().numbers[Join("profile", name)] = value;
  return 0;
}

int32_t CVelmoReg::BeginUpdate() {
  Guard guard(fake::StateMutex());
  Record("BeginUpdate", nullptr);
  // Updates are not grouped: a write takes effect at once, whether or not BeginUpdate succeeded.
  return fake::State().failUpdates ? nvutils::kStoreUnavailable : nvutils::kOk;
}

int32_t CVelmoReg::EndUpdate() noexcept {
  Guard guard(fake::StateMutex());
  Record("EndUpdate", nullptr);
  return nvutils::kOk;
}

uint32_t CVelmoReg::GetChannelType() {
  Guard guard(fake::StateMutex());
  Record("GetChannelType", nullptr);
  return fake::State().channel;
}

uint16_t CVelmoReg::GetCurrentLanguage(int) {
  Guard guard(fake::StateMutex());
  Record("GetCurrentLanguage", nullptr);
  return fake::State().language;
}

std::string CVelmoReg::GetAddonName() const {
  Guard guard(fake::StateMutex());
  Record("GetAddonName", nullptr);
  return fake::State().addonName;
}

int32_t CVelmoReg::GetDefaultWebBrowser(std::string& program) {
  Guard guard(fake::StateMutex());
  Record("GetDefaultWebBrowser", nullptr);
  if (!fake::State().browser) return -1;
  program = *fake::State().browser;
  return 0;
}

CVelmoReg* VELMOREG() {
  static CVelmoReg store;
  return &store;
}

CVelmoCustom::CVelmoCustom() = default;
CVelmoCustom::~CVelmoCustom() = default;
int32_t CVelmoCustom::GetHomeLink(std::string& link) { return ReadLink("Home", link); }
int32_t CVelmoCustom::GetHelpLink(std::string& link) { return ReadLink("Help", link); }
int32_t CVelmoCustom::GetOnlineGalleryLink(std::string& link, ContentType) {
  return ReadLink("OnlineGallery", link);
}
int32_t CVelmoCustom::GetDailyGalleryLink(std::string& link) { return ReadLink("DailyGallery", link); }
int32_t CVelmoCustom::GetDownloadContentLink(std::string& link) {
  return ReadLink("DownloadContent", link);
}
