// Another process holding the lock of a settings store, through the
// settings_locker helper, for the tests of a busy store.
#pragma once

#include <string>

#include "tests/support/ChildProcess.h"

namespace testsupport {

class SettingsLock {
 public:
  enum class Mode {
    kWrite,      // the write lock: readers go on, writers wait
    kExclusive,  // the whole file: readers wait too
  };

  // Starts the helper on `database` and returns once it holds the lock.
  // With `holdMs` > 0 it lets go by itself after that long, else when the
  // object goes. Throws std::runtime_error when the lock cannot be had.
  SettingsLock(const std::string& database, Mode mode, int holdMs = 0);
  // Lets go of the lock (if the helper still holds it) and waits for the
  // helper to end.
  ~SettingsLock();
  SettingsLock(const SettingsLock&) = delete;
  SettingsLock& operator=(const SettingsLock&) = delete;

 private:
  Child helper_;  // closing its stdin releases the lock
};

}  // namespace testsupport
