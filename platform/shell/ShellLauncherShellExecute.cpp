// The two page openings on ShellExecuteA: the browser program with the
// address as its one argument, or the address handed to the shell, which
// opens it with the default handler of its scheme.
#include "platform/shell/ShellLauncher.h"

#include <windows.h>
#include <shellapi.h>
#include <wininet.h>

#include "base/PercentEncoding.h"
#include "platform/shell/CommandLineArgumentWindows.h"

namespace velmo {
namespace {

// ShellExecuteA succeeds with a value above 32; the values up to 32 are its
// error codes (SE_ERR_FNF, SE_ERR_NOASSOC, ...).
bool Started(HINSTANCE result) { return reinterpret_cast<INT_PTR>(result) > 32; }

// CreateProcess takes a command line of at most 32,767 characters, its zero
// included. ShellExecuteA writes the program as given, in double quotes, a
// blank and the parameters; Wine cuts a longer one short (the address loses
// its end, and the program starts all the same).
constexpr std::size_t kLongestCommandLine = 32767 - 1;

// INTERNET_MAX_URL_LENGTH counts the terminating zero: 2083 characters are
// the longest address that Windows's URL handling takes. (Wine 8's shell
// already overflows a buffer of its own at about 1,000: docs/windows.md.)
constexpr std::size_t kLongestUrl = INTERNET_MAX_URL_LENGTH - 1;

// The address as the default handler gets it. The shell writes it into the
// handler's registered command as plain text (typically "browser.exe"
// "%1"), so a double quote, a blank or a control would end the quoted
// argument and start others of the address's choosing, and backslashes at
// its end would escape the command's closing quote (CommandLineToArgvW's
// rule). None of them can stand in an address (RFC 3986 2), so writing them
// as "%XX" changes no address a browser would open; every other byte, a
// backslash inside the address too, stays as it is.
std::string HandlerArgument(const std::string& address) {
  std::string argument =
      PercentEncoded(address, [](unsigned char c) { return c <= 0x20 || c == 0x7F || c == '"'; });
  std::size_t backslashes = 0;
  while (backslashes < argument.size() && argument[argument.size() - 1 - backslashes] == '\\') {
    ++backslashes;
  }
  argument.resize(argument.size() - backslashes);
  for (; backslashes > 0; --backslashes) argument += "%5C";
  return argument;
}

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
  if (program.size() + 3 + parameters.size() > kLongestCommandLine) return false;
  return Started(
      ShellExecuteA(nullptr, "open", program.c_str(), parameters.c_str(), nullptr, showCommand));
}

// No verb: the shell takes the scheme's default one, which is "open" for a
// web address.
bool ShellOpenWithDefaultHandler(const std::string& address, int32_t showCommand) {
  const std::string file = HandlerArgument(address);
  if (file.size() > kLongestUrl) return false;
  return Started(ShellExecuteA(nullptr, nullptr, file.c_str(), nullptr, nullptr, showCommand));
}

}  // namespace velmo
