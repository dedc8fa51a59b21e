// The two page openings on ShellExecuteA: the browser program with the
// address as its one argument, or the address handed to the shell, which
// opens it with the default handler of its scheme.
#include "platform/shell/ShellLauncher.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/shell/CommandLineArgumentWindows.h"

namespace velmo {
namespace {

// ShellExecuteA succeeds with a value above 32; the values up to 32 are its
// error codes (SE_ERR_FNF, SE_ERR_NOASSOC, ...).
bool Started(HINSTANCE result) { return reinterpret_cast<INT_PTR>(result) > 32; }

}  // namespace

// Windows programs take switches with "/" as well as "-" (a browser's
// "/prefetch:1", cmd's "/c"), and a scheme's handler is registered as such a
// program's command line.
const char* ShellSwitchCharacters() { return "-/"; }

// The parameters are one command-line text, which the program splits into
// its arguments again: quoted, the address arrives as exactly one of them,
// whatever spaces, quotes or backslashes it holds.
bool ShellOpenWithProgram(const std::string& program, const std::string& address,
                          int32_t showCommand) {
  const std::string parameters = QuoteWindowsArgument(address);
  return Started(
      ShellExecuteA(nullptr, "open", program.c_str(), parameters.c_str(), nullptr, showCommand));
}

// No verb: the shell takes the scheme's default one, which is "open" for a
// web address.
bool ShellOpenWithDefaultHandler(const std::string& address, int32_t showCommand) {
  return Started(ShellExecuteA(nullptr, nullptr, address.c_str(), nullptr, nullptr, showCommand));
}

}  // namespace velmo
