// The settings store's place in the registry for the Windows tests:
// HKEY_CURRENT_USER\Software\Norvane, emptied for a test, and read and
// written with the registry functions directly, as another program would.
// The tests that use it share the one registry of the Wine prefix, so CTest
// runs them one at a time (RESOURCE_LOCK in cmake/Windows.cmake).
#pragma once

#include <windows.h>

#include <string>

namespace testsupport {

// Removes the store's key at the start and at the end of a test.
class FreshRegistryStore {
 public:
  FreshRegistryStore();
  ~FreshRegistryStore();
  FreshRegistryStore(const FreshRegistryStore&) = delete;
  FreshRegistryStore& operator=(const FreshRegistryStore&) = delete;
};

// Whether HKEY_CURRENT_USER\Software\Norvane exists.
bool RegistryStoreExists();

// Writes `data` as a value of `type` under Software\Norvane\<key> with
// RegSetValueExA, creating the key; false when the registry refuses.
bool SetRawValue(const std::string& key, const std::string& name, DWORD type,
                 const std::string& data);

// Reads a value with RegQueryValueExA: its type and bytes as stored; false
// when there is none.
bool RawValue(const std::string& key, const std::string& name, DWORD* type, std::string* data);

}  // namespace testsupport
