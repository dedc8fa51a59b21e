// The velmo command line read the conventional way, as getopt_long reads it:
// "--name VALUE" and "--name=VALUE", "-n VALUE" and "-nVALUE", flags grouped
// ("-vh"), options and operands in any order, "--" ending the options, and
// -h/--help counted only where an option can stand.
#pragma once

#include <string>
#include <vector>

namespace velmocli {

struct OptionSpec {
  const char* longName;  // without the leading "--"
  char shortName;        // 0: none
  bool takesValue;
};

struct CommandLine {
  std::vector<std::string> operands;  // in the order given
  // Each option given, by its long name, with its value ("" for a flag), in
  // the order given.
  std::vector<std::pair<std::string, std::string>> options;
  bool help = false;  // -h or --help stood where an option can

  bool Has(const std::string& longName) const;
  // The option's value, or null when it was not given.
  const std::string* Value(const std::string& longName) const;
};

// Reads `args` against `specs` (-h/--help are always known). With
// `stopAtOperand`, the first operand ends the options (for the words before
// a command: they belong to the command). An argument of a minus sign and a
// digit is an operand, never an option: it is a negative number (velmo has no
// digit options). An option given twice is refused. Returns false with a
// message in *error on a usage error.
bool ParseCommandLine(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs,
                      bool stopAtOperand, CommandLine* line, std::string* error);

}  // namespace velmocli
