// Direct registry access for the tests of the settings store.
#include "tests/support/windows/RegistryStore.h"

namespace testsupport {
namespace {

// Lets tests plant and inspect settings as raw registry bytes under one per-user root, bypassing
// the store's own code. Keys passed in are relative to that root. The fresh-store object deletes
// the root with all its subkeys at both ends of its life, so a test starts without leftovers and
// leaves none.
constexpr const char* kRoot = "Software\\Norvane";

std::string KeyPath(const std::string& key) { return std::string(kRoot) + "\\" + key; }

}  // namespace

FreshRegistryStore::FreshRegistryStore() { RegDeleteTreeA(HKEY_CURRENT_USER, kRoot); }

FreshRegistryStore::~FreshRegistryStore() { RegDeleteTreeA(HKEY_CURRENT_USER, kRoot); }

bool RegistryStoreExists() {
  HKEY root = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kRoot, 0, KEY_READ, &root) != ERROR_SUCCESS) return false;
  RegCloseKey(root);
  return true;
}

bool SetRawValue(const std::string& key, const std::string& name, DWORD type,
                 const std::string& data) {
  HKEY subkey = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, KeyPath(key).c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                      nullptr, &subkey, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  // Exactly the given bytes are stored: a REG_SZ passed as "abc" takes 3 bytes, with no terminator
  // unless the caller puts one in `data`.
  const LONG set = RegSetValueExA(subkey, name.c_str(), 0, type,
                                  reinterpret_cast<const BYTE*>(data.data()),
                                  static_cast<DWORD>(data.size()));
  RegCloseKey(subkey);
  return set == ERROR_SUCCESS;
}

bool RawValue(const std::string& key, const std::string& name, DWORD* type, std::string* data) {
  HKEY subkey = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, KeyPath(key).c_str(), 0, KEY_QUERY_VALUE, &subkey) !=
      ERROR_SUCCESS) {
    return false;
  }
  DWORD size = 0;
  // With a null buffer this call only reports the type and the byte count, which sizes the string
  // for the second call. Any stored terminating NUL stays in `data`.
  LONG read = RegQueryValueExA(subkey, name.c_str(), nullptr, type, nullptr, &size);
  if (read == ERROR_SUCCESS) {
    data->assign(size, '\0');
    read = RegQueryValueExA(subkey, name.c_str(), nullptr, type,
                            reinterpret_cast<BYTE*>(&(*data)[0]), &size);
    data->resize(size);
  }
  RegCloseKey(subkey);
  return read == ERROR_SUCCESS;
}

}  // namespace testsupport
