// A fake of the shell (platform/shell/ShellLauncher.h) that starts nothing
// and records each opening, for tests of what the page operations hand to
// the shell: the program, the address and the show command, which no real
// Linux backend makes visible. A test program links it in place of the shell
// (velmo_link_library_objects FAKE_SHELL). Thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fake {

struct ShellOpening {
  bool defaultHandler = false;  // ShellOpenWithDefaultHandler; else the program's
  std::string program;          // empty for the default handler
  std::string address;
  int32_t showCommand = 0;
};

// Forgets the openings so far, and gives the switch characters back their
// Linux value "-".
void ResetShell();

// Every opening since ResetShell, in call order.
std::vector<ShellOpening> ShellOpenings();

// What ShellSwitchCharacters gives, as another platform would say it.
void SetShellSwitchCharacters(const std::string& characters);

}  // namespace fake
