// One argument written into a Windows command line so that the started
// program gets it back unchanged, whichever of the two usual parsers it uses:
// CommandLineToArgvW or the C runtime's argv.
#pragma once

#include <string>

namespace velmo {

// The argument as it is when it is not empty and holds no space, tab,
// newline, vertical tab or double quote. Otherwise enclosed in double quotes,
// each double quote of its own escaped with a backslash, and each run of
// backslashes right before a double quote or the closing quote doubled;
// other backslashes stand for themselves there. Other characters (& | < > ^
// %) mean nothing to these parsers: no shell reads the command line.
std::string QuoteWindowsArgument(const std::string& argument);

}  // namespace velmo
