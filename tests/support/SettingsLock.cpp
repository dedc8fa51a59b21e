// Starts settings_locker with a pipe on its stdin, and waits for its "locked"
// line.
#include "tests/support/SettingsLock.h"

#include <stdexcept>

namespace testsupport {
namespace {

constexpr std::chrono::seconds kLockTimeout{60};

ChildOptions WithStdinPipe() {
  ChildOptions options;
  options.pipeStdin = true;
  return options;
}

}  // namespace

SettingsLock::SettingsLock(const std::string& database, Mode mode, int holdMs)
    : helper_({BinDir() + "/settings_locker", database, mode == Mode::kWrite ? "write" : "exclusive",
               std::to_string(holdMs)},
              WithStdinPipe()) {
  // The line arrives once the lock is held; end of file first means it failed.
  if (helper_.ReadLine(kLockTimeout) != "locked") {
    throw std::runtime_error("settings_locker could not lock " + database);
  }
}

SettingsLock::~SettingsLock() {
  helper_.CloseStdin();
  helper_.Wait();
}

}  // namespace testsupport
