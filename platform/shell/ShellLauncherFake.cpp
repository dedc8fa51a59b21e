// The shell's operations recorded for ShellLauncherFake.h, starting nothing.
#include "platform/shell/ShellLauncherFake.h"

#include <mutex>
#include <utility>

#include "platform/shell/ShellLauncher.h"

namespace fake {
namespace {

struct ShellState {
  std::mutex mutex;
  std::vector<ShellOpening> openings;
  std::string switchCharacters = "-";
};

ShellState& State() {
  static ShellState state;
  return state;
}

bool Record(ShellOpening opening) {
  std::lock_guard<std::mutex> lock(State().mutex);
  State().openings.push_back(std::move(opening));
  return true;
}

}  // namespace

void ResetShell() {
  std::lock_guard<std::mutex> lock(State().mutex);
  State().openings.clear();
  State().switchCharacters = "-";
}

std::vector<ShellOpening> ShellOpenings() {
  std::lock_guard<std::mutex> lock(State().mutex);
  return State().openings;
}

void SetShellSwitchCharacters(const std::string& characters) {
  std::lock_guard<std::mutex> lock(State().mutex);
  State().switchCharacters = characters;
}

}  // namespace fake

namespace velmo {

// The pointer stays valid until the next SetShellSwitchCharacters or
// ResetShell, which the tests call between openings only.
const char* ShellSwitchCharacters() {
  std::lock_guard<std::mutex> lock(fake::State().mutex);
  return fake::State().switchCharacters.c_str();
}

bool ShellOpenWithProgram(const std::string& program, const std::string& address,
                          int32_t showCommand) {
  return fake::Record({false, program, address, showCommand});
}

bool ShellOpenWithDefaultHandler(const std::string& address, int32_t showCommand) {
  return fake::Record({true, "", address, showCommand});
}

}  // namespace velmo
