// velmo: the command-line client of libvelmoweb, for client developers,
// support staff and the demo.
#include <cstdio>
#include <cstring>

#include "tools/velmo/Command.h"

using namespace velmocli;

namespace {

int PrintOverview(FILE* out) {
  std::fprintf(out, "usage: velmo COMMAND [ARGS...]\n       velmo --version\n\nCommands:\n");
  for (const Command& command : Commands()) {
    std::fprintf(out, "  %-10s %s\n", command.name, command.summary);
  }
  std::fprintf(out, "\nRun 'velmo COMMAND --help' for a command's usage.\n");
  return out == stdout ? kExitOk : kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return PrintOverview(stderr);
  const std::string name = argv[1];
  if (name == "-h" || name == "--help" || name == "help") return PrintOverview(stdout);
  if (name == "--version") {
    // The CLI is released with the library, so the release version is the
    // library's.
    std::printf("velmo (velmoweb) %s\n", VELMO_VERSION);
    return kExitOk;
  }
  for (const Command& command : Commands()) {
    if (name == command.name) {
      const Args args(argv + 2, argv + argc);
      if (WantsHelp(args)) return PrintHelp(command);
      return command.run(args);
    }
  }
  std::fprintf(stderr, "velmo: unknown command '%s'\n", name.c_str());
  return PrintOverview(stderr);
}
