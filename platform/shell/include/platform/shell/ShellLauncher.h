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

// Both operations start the program detached and return as soon as it is
// started, never waiting for it to exit, and leave no child process behind.
// On Linux the program runs in a session of its own, with stdin, stdout and
// stderr on /dev/null and no other descriptor of this process, default signal
// dispositions and an empty signal mask, and this process's environment
// (ShellLauncherPosix.cpp). On Windows ShellExecuteA itself starts it
// (ShellLauncherShell.cpp).
//
// An address that begins with "-" is never handed to a program, which would
// read it as an option: the call returns false and starts nothing. False also
// when nothing could be spawned; on Linux also when the step that starts the
// program detached (setsid, found on PATH) is missing. On Linux each false
// records why as the thread's failure detail (platform/diagnostics). On Linux
// a program that cannot be found or executed is not detected: the call still
// returns true, and nothing opens; ShellExecuteA reports it, and the call
// returns false.

// ShellExecuteA(nullptr, "open", program, address, nullptr, showCommand):
// starts `program` (a path, or a name searched on PATH) with argv
// {program, address}.
bool ShellOpenWithProgram(const std::string& program, const std::string& address,
                          int32_t showCommand);

// ShellExecuteA(nullptr, nullptr, address, nullptr, nullptr, showCommand):
// on Linux starts the default handler "xdg-open", searched on PATH, with argv
// {"xdg-open", address}.
bool ShellOpenWithDefaultHandler(const std::string& address, int32_t showCommand);

// Linux desktops have no portable way to show a window without activating it,
// so a show command only is recorded there (ShellExecuteA passes it on): this
// is the one most recently passed to either operation (0 before the first
// call), for tests.
int32_t ShellLastShowCommand();

}  // namespace velmo
