// Starts settings_locker with pipes on its stdin and stdout, and waits for
// its "locked" line.
#include "tests/support/SettingsLock.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "tests/support/ChildProcess.h"

extern char** environ;

namespace testsupport {

SettingsLock::SettingsLock(const std::string& database, Mode mode, int holdMs) {
  int in[2];
  int out[2];
  if (pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  const std::string program = BinDir() + "/settings_locker";
  const std::string hold = std::to_string(holdMs);
  const char* argv[] = {program.c_str(), database.c_str(),
                        mode == Mode::kWrite ? "write" : "exclusive", hold.c_str(), nullptr};
  const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr,
                                  const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  input_ = in[1];
  if (spawned != 0) {
    close(out[0]);
    close(input_);
    throw std::runtime_error("cannot start settings_locker");
  }
  // The line arrives once the lock is held; EOF first means it failed.
  std::string line;
  char c;
  while (line.size() < 16 && read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  if (line != "locked") {
    close(input_);
    waitpid(pid_, nullptr, 0);
    throw std::runtime_error("settings_locker could not lock " + database);
  }
}

SettingsLock::~SettingsLock() {
  close(input_);
  waitpid(pid_, nullptr, 0);
}

}  // namespace testsupport
