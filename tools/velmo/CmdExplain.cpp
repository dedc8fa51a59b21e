// velmo explain: names a result code and says what it means.
#include <cstdio>
#include <cstdlib>

#include "frame/ResultCatalogue.h"
#include "tools/velmo/Command.h"

namespace velmocli {

int RunExplain(const Args& args) {
  const Command& self = CommandNamed("explain");
  if (args.size() != 1) return UsageError(self, "expected one result code");
  int32_t code = 0;
  uint32_t unsignedCode = 0;
  if (ParseUint32(args[0], &unsignedCode)) {
    code = static_cast<int32_t>(unsignedCode);
  } else {
    char* end = nullptr;
    const long long parsed = std::strtoll(args[0].c_str(), &end, 10);
    if (*end != '\0' || parsed < INT32_MIN || parsed > INT32_MAX) {
      return UsageError(self, "not a result code: " + args[0]);
    }
    code = static_cast<int32_t>(parsed);
  }
  const velmo::ResultInfo* info = velmo::FindResult(code);
  if (info == nullptr) {
    std::fprintf(stderr, "velmo: 0x%08X is not a result code of the library\n",
                 static_cast<uint32_t>(code));
    return kExitFailure;
  }
  std::printf("%s (0x%08X): %s\n", info->name, static_cast<uint32_t>(code), info->meaning);
  return kExitOk;
}

}  // namespace velmocli
