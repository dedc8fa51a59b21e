// The quoting that CommandLineToArgvW undoes: backslashes are literal unless
// a double quote follows them, where 2n backslashes stand for n and 2n+1
// for n and a literal quote.
#include "platform/shell/CommandLineArgumentWindows.h"

namespace velmo {

std::string QuoteWindowsArgument(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
    return argument;
  }
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Before a quote of the argument's own: doubled, and one more to escape it.
    quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  // Before the closing quote: doubled, so that it still closes.
  quoted.append(2 * backslashes, '\\');
  quoted += '"';
  return quoted;
}

}  // namespace velmo
