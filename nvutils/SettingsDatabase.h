// SettingsDatabase: the one store that holds the settings values by key and
// name: on Linux the SQLite file $XDG_CONFIG_HOME/velmo/settings.db
// (SettingsDatabaseSqlite.cpp), on Windows the registry under
// HKEY_CURRENT_USER\Software\Norvane (SettingsDatabaseRegistry.cpp).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "base/NeverDestroyed.h"
#include "provider/NvUtilsApi.h"
#include "provider/VelmoReg.h"  // the result codes

namespace nvutils {

// The keys under which the null-key operations keep their values.
inline constexpr const char* kProfileKey = "profile";
inline constexpr const char* kGlobalKey = "global";

enum class ValueKind { Binary, Number, Text };

struct SettingValue {
  ValueKind kind = ValueKind::Text;
  std::string bytes;    // Binary and Text
  uint32_t number = 0;  // Number
};

struct SettingEntry {
  std::string key;
  std::string name;
  SettingValue value;
};

// Exported beside the provider classes for tools that list and edit the
// settings (the velmo CLI).
class NVUTILS_API SettingsDatabase {
 public:
  // The one instance. Never destroyed, since other threads may still use it
  // while exit() runs; its connection is closed then.
  static SettingsDatabase& Instance();

  int32_t Read(const std::string& key, const std::string& name, SettingValue* value);
  // One transaction: a crash or kill never leaves a half-written value.
  int32_t Write(const std::string& key, const std::string& name, const SettingValue& value);
  // Every value in the store. A row that holds no settings value (a key or
  // name that is not text, a value of no kind above) is left out and
  // counted in *skipped.
  int32_t List(std::vector<SettingEntry>* entries, std::size_t* skipped);

  // CVelmoReg::BeginUpdate and EndUpdate: one write transaction (BEGIN
  // IMMEDIATE, which takes the file's write lock at once; on Windows the
  // store's named mutex), during which the calling thread holds the
  // instance's mutex, so that no other thread's operation falls into it.
  int32_t BeginUpdate();
  int32_t EndUpdate() noexcept;

  // The database file for the current environment, or empty without a home;
  // on Windows the registry key.
  static std::string Path();

 private:
  friend class velmo::NeverDestroyed<SettingsDatabase>;
  SettingsDatabase() = default;

  // Recursive: an open update holds it while the same thread reads and
  // writes.
  std::recursive_mutex mutex_;
  bool updating_ = false;

  // EndUpdate of either backend: `finish` ends the backend's own part of the
  // update and gives the result. Only the thread of the open update holds the
  // mutex; for it the lock is re-entered. Any other thread fails here, or
  // finds no update open.
  template <typename Finish>
  int32_t FinishUpdate(Finish finish) noexcept {
    if (!mutex_.try_lock()) return kBadArguments;
    if (!updating_) {
      mutex_.unlock();
      return kBadArguments;
    }
    updating_ = false;
    const int32_t result = finish();
    mutex_.unlock();  // the one taken above
    mutex_.unlock();  // BeginUpdate's
    return result;
  }

  // What a backend keeps besides the values it serves (on Linux the SQLite
  // connection and the open update's transaction), defined with that
  // backend alone. Guarded by mutex_.
  class Backend;
  static Backend& backend();
};

}  // namespace nvutils
