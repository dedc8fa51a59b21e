// velmo: the command-line client of libvelmoweb, for client developers,
// support staff and the demo.
#include <cstdio>
#include <cstring>

#include "tools/velmo/Command.h"
#include "tools/velmo/Verbose.h"
#include "velmo/Version.h"

using namespace velmocli;

namespace {

// The options that stand before the command.
const std::vector<OptionSpec> kGlobalOptions = {{"version", 'V', false}, {"verbose", 'v', false}};

int PrintOverview(FILE* out) {
  std::fprintf(out,
               "usage: velmo [OPTIONS] COMMAND [ARGS...]\n"
               "\n"
               "Options:\n"
               "  -h, --help     print this overview\n"
               "  -V, --version  print the version\n"
               "  -v, --verbose  print to stderr what goes over the wire and, on a\n"
               "                 failure, its native detail\n"
               "\n"
               "Commands:\n");
  for (const Command& command : Commands()) {
    std::fprintf(out, "  %-10s %s\n", command.name, command.summary);
  }
  std::fprintf(out, "\nRun 'velmo COMMAND --help' for a command's usage.\n");
  return out == stdout ? kExitOk : kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  const Args words(argv + 1, argv + argc);
  CommandLine global;
  std::string error;
  if (!ParseCommandLine(words, kGlobalOptions, true, &global, &error)) {
    std::fprintf(stderr, "velmo: %s\n", error.c_str());
    return PrintOverview(stderr);
  }
  if (global.help) return PrintOverview(stdout);
  if (global.Has("version")) {
    // The CLI is released with the library, so the release version is the
    // library's.
    std::printf("velmo (velmoweb) %s\n", VELMOWEB_VERSION_STRING);
    return kExitOk;
  }
  if (global.operands.empty()) return PrintOverview(stderr);
  const std::string& name = global.operands[0];
  if (name == "help") return PrintOverview(stdout);
  for (const Command& command : Commands()) {
    if (name != command.name) continue;
    const Args rest(global.operands.begin() + 1, global.operands.end());
    CommandLine line;
    if (!ParseCommandLine(rest, command.options, false, &line, &error)) {
      return UsageError(command, error);
    }
    if (line.help) return PrintHelp(command);
    if (global.Has("verbose")) EnableVerbose();
    return command.run(line);
  }
  std::fprintf(stderr, "velmo: unknown command '%s'\n", name.c_str());
  return PrintOverview(stderr);
}
