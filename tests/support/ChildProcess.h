// Runs a program as a child process with an argv, and collects its exit
// status and output; for tests of the CLI and of programs the library starts.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct ProcessResult {
  int exitCode = -1;  // -1 when the child did not exit normally
  std::string out;
  std::string err;
};

// Runs argv[0] (searched on PATH) with the current environment plus `env`
// entries of the form NAME=VALUE, with stdin on /dev/null.
ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::vector<std::string>& env = {});

// The folder of the build's programs (<build>/bin), from VELMO_BIN_DIR.
std::string BinDir();

// Runs the build's velmo CLI with `args`, as RunProcess does.
ProcessResult Velmo(std::vector<std::string> args, const std::vector<std::string>& env = {});

}  // namespace testsupport
