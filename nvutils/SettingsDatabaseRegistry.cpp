// SettingsDatabase on the Windows registry: one subkey of
// HKEY_CURRENT_USER\Software\Norvane per settings key, one value per name,
// binary as REG_BINARY, numbers as REG_DWORD, text as REG_SZ; updates under a
// named mutex that every process of the user shares.
#include "nvutils/SettingsDatabase.h"

#include <windows.h>
#include <sddl.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace nvutils {
namespace {

constexpr const char* kRoot = "Software\\Norvane";
// A registry key name is at most 255 characters long.
constexpr std::size_t kMaxKeyName = 255;
// As long as the SQLite store waits for another process's write lock.
constexpr DWORD kBusyTimeoutMs = 2000;

class RegistryKey {
 public:
  RegistryKey() = default;
  ~RegistryKey() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  HKEY* out() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// The result for a failed registry call. Memory, resources, I/O and a key
// that another process deleted meanwhile say nothing about what is stored;
// a refused access or a damaged hive is a store that cannot serve.
int32_t FailureFor(LONG error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return kNotFound;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NO_SYSTEM_RESOURCES:
    case ERROR_REGISTRY_IO_FAILED:
    case ERROR_DISK_FULL:
    case ERROR_KEY_DELETED:
      return kStoreUnavailable;
    case ERROR_INVALID_PARAMETER:  // a name longer than the registry takes
      return kBadArguments;
    case ERROR_UNSUPPORTED_TYPE:  // RegGetValueA: a type it does not read
      return kWrongKind;
    default:
      return kStoreFailed;
  }
}

// Settings keys become subkey names, so they are what the registry allows
// there: not empty, no backslash (it would nest keys). The A functions take
// zero-terminated names, so no name may hold a NUL.
bool IsKeyName(const std::string& key) {
  static const std::string kRefused("\\\0", 2);
  return !key.empty() && key.size() <= kMaxKeyName &&
         key.find_first_of(kRefused) == std::string::npos;
}

bool IsValueName(const std::string& name) { return name.find('\0') == std::string::npos; }

// Opens HKEY_CURRENT_USER\Software\Norvane: kNoStore when nothing was ever
// written.
int32_t OpenRoot(REGSAM access, RegistryKey* root) {
  const LONG opened = RegOpenKeyExA(HKEY_CURRENT_USER, kRoot, 0, access, root->out());
  if (opened == ERROR_FILE_NOT_FOUND) return kNoStore;
  return opened == ERROR_SUCCESS ? kOk : FailureFor(opened);
}

// The value as the store's kinds; false for any other registry type, and
// for a REG_DWORD that is not 4 bytes long. REG_SZ ends at its first NUL.
bool ToSettingValue(DWORD type, const std::string& data, SettingValue* value) {
  switch (type) {
    case REG_BINARY:
      value->kind = ValueKind::Binary;
      value->bytes = data;
      return true;
    case REG_DWORD:
      if (data.size() != sizeof(uint32_t)) return false;
      value->kind = ValueKind::Number;
      std::memcpy(&value->number, data.data(), sizeof(uint32_t));  // little-endian, as DWORD
      return true;
    case REG_SZ:
      value->kind = ValueKind::Text;
      value->bytes = data.substr(0, std::strlen(data.c_str()));
      return true;
    default:
      return false;
  }
}

// One value of `key` under `root` with its type. RegGetValueA terminates a
// REG_SZ that was stored without its NUL; RRF_NOEXPAND keeps a REG_EXPAND_SZ
// what it is, so it fails as another kind.
LONG QueryValue(HKEY root, const std::string& key, const std::string& name, DWORD* type,
                std::string* data) {
  constexpr DWORD kFlags = RRF_RT_ANY | RRF_NOEXPAND;
  DWORD size = 0;
  LONG result = RegGetValueA(root, key.c_str(), name.c_str(), kFlags, type, nullptr, &size);
  // The value may grow between the two calls; then it is asked for again.
  while (result == ERROR_SUCCESS || result == ERROR_MORE_DATA) {
    data->resize(size);
    result = RegGetValueA(root, key.c_str(), name.c_str(), kFlags, type,
                          size != 0 ? &(*data)[0] : nullptr, &size);
    if (result == ERROR_SUCCESS) {
      data->resize(size);
      break;
    }
  }
  return result;
}

// The string form of the user's SID, which names the user's lock.
std::string CurrentUserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::string();
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  std::string sid;
  char* text = nullptr;
  if (size != 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
      ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
    sid = text;
    LocalFree(text);
  }
  CloseHandle(token);
  return sid;
}

// The cross-process lock of the store: a named mutex of the session, one
// per user, since HKEY_CURRENT_USER is the user's own (a process of another
// user in the session, as runas starts it, has a store and a lock of its
// own, and could not open this user's mutex). Created on first use and kept
// for the life of the process; null when it cannot be made. The instance's
// mutex is held.
HANDLE StoreLock() {
  static HANDLE lock = nullptr;
  if (lock == nullptr) {
    const std::string sid = CurrentUserSid();
    if (!sid.empty()) lock = CreateMutexA(nullptr, FALSE, ("Local\\Norvane.Settings." + sid).c_str());
  }
  return lock;
}

// Waits up to the busy timeout for the store's lock. A mutex left by a
// process that ended holding it is abandoned, and is ours then: each value
// that process wrote is whole, so there is nothing to repair.
int32_t AcquireStoreLock() {
  const HANDLE lock = StoreLock();
  if (lock == nullptr) return kStoreUnavailable;
  const DWORD waited = WaitForSingleObject(lock, kBusyTimeoutMs);
  return waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED ? kOk : kStoreUnavailable;
}

// The store's lock for one write, unless the writing thread holds it for an
// update already.
class WriteLock {
 public:
  explicit WriteLock(bool updating) : result_(updating ? kOk : AcquireStoreLock()) {
    owned_ = !updating && result_ == kOk;
  }
  ~WriteLock() {
    if (owned_) ReleaseMutex(StoreLock());
  }
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;

  int32_t result() const { return result_; }

 private:
  int32_t result_;
  bool owned_ = false;
};

// Appends the values of the subkey `key` that are of the store's kinds and
// counts the others in *skipped.
int32_t ListKey(HKEY root, const std::string& key, std::vector<SettingEntry>* entries,
                std::size_t* skipped) {
  RegistryKey subkey;
  const LONG opened = RegOpenKeyExA(root, key.c_str(), 0, KEY_QUERY_VALUE, subkey.out());
  if (opened != ERROR_SUCCESS) return FailureFor(opened);
  DWORD maxName = 0;
  DWORD maxData = 0;
  const LONG queried = RegQueryInfoKeyA(subkey.get(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                        nullptr, nullptr, &maxName, &maxData, nullptr, nullptr);
  if (queried != ERROR_SUCCESS) return FailureFor(queried);
  std::string name(maxName + 1u, '\0');  // the length without the NUL
  std::string data(maxData, '\0');
  for (DWORD index = 0;;) {
    DWORD nameLength = static_cast<DWORD>(name.size());
    DWORD dataLength = static_cast<DWORD>(data.size());
    DWORD type = 0;
    const LONG result = RegEnumValueA(subkey.get(), index, &name[0], &nameLength, nullptr, &type,
                                      reinterpret_cast<BYTE*>(&data[0]), &dataLength);
    if (result == ERROR_NO_MORE_ITEMS) return kOk;
    if (result == ERROR_MORE_DATA) {
      // Another process made the value longer since: larger buffers, and the
      // same value again.
      name.resize(name.size() * 2);
      data.resize(std::max<std::size_t>(data.size() * 2 + 1, dataLength));
      continue;
    }
    if (result != ERROR_SUCCESS) return FailureFor(result);
    ++index;
    SettingEntry entry;
    if (!ToSettingValue(type, data.substr(0, dataLength), &entry.value)) {
      ++*skipped;
      continue;
    }
    entry.key = key;
    entry.name.assign(name.data(), nameLength);
    entries->push_back(std::move(entry));
  }
}

}  // namespace

SettingsDatabase& SettingsDatabase::Instance() {
  // Never destroyed: other threads may still use it while exit() runs the
  // static destructors.
  static velmo::NeverDestroyed<SettingsDatabase> instance;
  return instance.get();
}

std::string SettingsDatabase::Path() { return "HKEY_CURRENT_USER\\Software\\Norvane"; }

int32_t SettingsDatabase::Read(const std::string& key, const std::string& name,
                               SettingValue* value) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (!IsKeyName(key) || !IsValueName(name)) return kBadArguments;
  RegistryKey root;
  const int32_t opened = OpenRoot(KEY_QUERY_VALUE, &root);
  if (opened < 0) return opened;
  DWORD type = 0;
  std::string data;
  const LONG read = QueryValue(root.get(), key, name, &type, &data);
  if (read != ERROR_SUCCESS) return FailureFor(read);
  return ToSettingValue(type, data, value) ? kOk : kWrongKind;
}

int32_t SettingsDatabase::Write(const std::string& key, const std::string& name,
                                const SettingValue& value) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (!IsKeyName(key) || !IsValueName(name)) return kBadArguments;
  // A REG_SZ ends at its first NUL: text that holds one would read back cut.
  if (value.kind == ValueKind::Text && value.bytes.find('\0') != std::string::npos) {
    return kBadArguments;
  }
  if (value.bytes.size() >= MAXDWORD) return kBadArguments;

  // A write waits for another process's update, so that a value read in
  // that update does not change before it ends.
  WriteLock lock(updating_);
  if (lock.result() < 0) return lock.result();
  // The subkey is made below the root's handle: Wine's narrow functions
  // refuse a path of more than about 260 characters.
  RegistryKey root;
  LONG created = RegCreateKeyExA(HKEY_CURRENT_USER, kRoot, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                 KEY_CREATE_SUB_KEY, nullptr, root.out(), nullptr);
  if (created != ERROR_SUCCESS) return FailureFor(created);
  RegistryKey subkey;
  created = RegCreateKeyExA(root.get(), key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_SET_VALUE, nullptr, subkey.out(), nullptr);
  if (created != ERROR_SUCCESS) return FailureFor(created);

  // Each RegSetValueExA replaces the whole value at once.
  LONG set = ERROR_SUCCESS;
  switch (value.kind) {
    case ValueKind::Binary:
      set = RegSetValueExA(subkey.get(), name.c_str(), 0, REG_BINARY,
                           reinterpret_cast<const BYTE*>(value.bytes.data()),
                           static_cast<DWORD>(value.bytes.size()));
      break;
    case ValueKind::Text:
      set = RegSetValueExA(subkey.get(), name.c_str(), 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(value.bytes.c_str()),
                           static_cast<DWORD>(value.bytes.size() + 1));
      break;
    case ValueKind::Number: {
      const DWORD number = value.number;
      set = RegSetValueExA(subkey.get(), name.c_str(), 0, REG_DWORD,
                           reinterpret_cast<const BYTE*>(&number), sizeof number);
      break;
    }
  }
  return set == ERROR_SUCCESS ? kOk : FailureFor(set);
}

int32_t SettingsDatabase::List(std::vector<SettingEntry>* entries, std::size_t* skipped) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  *skipped = 0;
  RegistryKey root;
  const int32_t opened = OpenRoot(KEY_ENUMERATE_SUB_KEYS, &root);
  if (opened < 0) return opened;
  std::vector<SettingEntry> found;
  for (DWORD index = 0;; ++index) {
    char key[kMaxKeyName + 1];
    DWORD length = sizeof key;
    const LONG result =
        RegEnumKeyExA(root.get(), index, key, &length, nullptr, nullptr, nullptr, nullptr);
    if (result == ERROR_NO_MORE_ITEMS) break;
    if (result == ERROR_MORE_DATA) {
      // A name longer than Windows allows, which Wine lets other programs
      // make: no key of this store.
      ++*skipped;
      continue;
    }
    if (result != ERROR_SUCCESS) return FailureFor(result);
    const int32_t listed = ListKey(root.get(), std::string(key, length), &found, skipped);
    if (listed < 0) return listed;
  }
  // By key and name, byte by byte, as the SQLite store lists them.
  std::sort(found.begin(), found.end(), [](const SettingEntry& a, const SettingEntry& b) {
    return a.key != b.key ? a.key < b.key : a.name < b.name;
  });
  entries->insert(entries->end(), std::make_move_iterator(found.begin()),
                  std::make_move_iterator(found.end()));
  return kOk;
}

// Wine does not implement the registry's transactions (RegCreateKeyTransactedA
// fails with ERROR_CALL_NOT_IMPLEMENTED), so an update is the store's lock
// held from BeginUpdate to EndUpdate: every other process's update and write
// waits for it, up to the busy timeout, while reads go on as they do beside
// an SQLite write transaction. Each value written in the update is stored
// when it is written; EndUpdate only lets the others go on.
int32_t SettingsDatabase::BeginUpdate() {
  std::unique_lock<std::recursive_mutex> hold(mutex_);
  if (updating_) return kBadArguments;  // updates do not nest
  RegistryKey root;
  const int32_t opened = OpenRoot(KEY_QUERY_VALUE, &root);
  if (opened < 0) return opened;
  const int32_t locked = AcquireStoreLock();
  if (locked < 0) return locked;
  updating_ = true;
  hold.release();  // held until EndUpdate
  return kOk;
}

int32_t SettingsDatabase::EndUpdate() noexcept {
  return FinishUpdate([] {
    // The named mutex belongs to the thread that took it, which is this one.
    ReleaseMutex(StoreLock());
    return kOk;
  });
}

}  // namespace nvutils
