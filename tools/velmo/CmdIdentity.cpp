// velmo id, velmo counter: the installation's identity values.
#include <cstdio>

#include "tools/velmo/Command.h"
#include "velmo/VelmoBrowser.h"

namespace velmocli {
int RunId(const CommandLine& line) {
  const Command& self = CommandNamed("id");
  const Args& args = line.operands;
  if (args.empty()) {
    uint32_t userId = 0;
    const int32_t result = VelmoBrowserGetUserId(&userId);
    if (result != 0) return ReportResult("VelmoBrowserGetUserId", result);
    std::printf("%u\n", userId);
    return kExitOk;
  }
  uint32_t userId = 0;
  if (args.size() != 2 || args[0] != "set") return UsageError(self, "expected 'id' or 'id set N'");
  if (!ParseUint32(args[1], &userId)) return UsageError(self, "not a 32-bit number: " + args[1]);
  return ReportResult("VelmoBrowserSetUserId", VelmoBrowserSetUserId(userId));
}

int RunCounter(const CommandLine& line) {
  const Command& self = CommandNamed("counter");
  const Args& args = line.operands;
  uint32_t count = 0;
  if (args.size() != 2 || args[0] != "set") return UsageError(self, "expected 'counter set N'");
  if (!ParseUint32(args[1], &count)) return UsageError(self, "not a 32-bit number: " + args[1]);
  return ReportResult("VelmoBrowserSetUserCount", VelmoBrowserSetUserCount(count));
}

}  // namespace velmocli
