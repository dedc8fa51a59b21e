// The stand-in for the two ShellExecuteA forms that open a page: start a given
// program with the address as its one argument, or hand the address to the
// system's default handler. Neither goes through a shell.
#pragma once

#include <cstdint>
#include <string>

namespace velmo {

// The show-window codes the page operations pass (SW_SHOWNORMAL,
// SW_SHOWNOACTIVATE).
inline constexpr int32_t kShowNormal = 1;
inline constexpr int32_t kShowNoActivate = 4;

// The leading characters by which the programs of this platform read an
// argument as a switch of their own: "-" on Linux (getopt's options);
// "-" and "/" on Windows, where programs also take "/x" switches. Never
// empty, and "-" is always among them.
const char* ShellSwitchCharacters();

// Whether a program of this platform would read `address` as a switch. The
// caller refuses such an address before either operation below: both hand
// on whatever they are given.
inline bool ShellReadsAsSwitch(const std::string& address) {
  return !address.empty() &&
         std::string(ShellSwitchCharacters()).find(address[0]) != std::string::npos;
}

// Both operations start the program detached and return as soon as it is
// started, never waiting for it to exit, and leave no child process behind.
// On Linux the program runs in a session of its own, with stdin, stdout and
// stderr on /dev/null and no other descriptor of this process, default signal
// dispositions and an empty signal mask, and this process's environment
// (ShellLauncherPosix.cpp). On Windows ShellExecuteA itself starts it
// (ShellLauncherShellExecute.cpp).
//
// False when nothing could be spawned; on Linux also when the step that
// starts the program detached (setsid, found on PATH) is missing, and each
// false records why as the thread's failure detail (platform/diagnostics). On
// Linux a program that cannot be found or executed is not detected: the call
// still returns true, and nothing opens; ShellExecuteA reports it, and the
// call returns false. Linux desktops have no portable way to show a window
// without activating it, so the show command is honoured on Windows only.

// ShellExecuteA(nullptr, "open", program, address, nullptr, showCommand):
// starts `program` (a path, or a name searched on PATH) with argv
// {program, address}. On Windows the command line, the program in double
// quotes, a blank and the address quoted by the command-line rules, must fit
// CreateProcess's 32,767 characters with its zero; a longer one starts
// nothing and gives false, where the system would cut the address short. On
// Linux the kernel's limit of 128 KiB for one argument fails the spawn.
bool ShellOpenWithProgram(const std::string& program, const std::string& address,
                          int32_t showCommand);

// ShellExecuteA(nullptr, nullptr, address, nullptr, nullptr, showCommand):
// on Linux starts the default handler "xdg-open", searched on PATH, with argv
// {"xdg-open", address}. On Windows the shell writes the address into the
// handler's registered command as plain text: double quotes, blanks,
// controls and backslashes at the end, which no address may hold, go to it
// percent-encoded ("%22", "%20", "%5C"), so that the handler gets the
// address as one argument; an address
// longer than 2083 characters so encoded (INTERNET_MAX_URL_LENGTH without its
// zero) starts nothing and gives false.
bool ShellOpenWithDefaultHandler(const std::string& address, int32_t showCommand);

}  // namespace velmo
