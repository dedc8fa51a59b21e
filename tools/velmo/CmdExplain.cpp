// velmo explain: names a result code, or a WinINet error number that a
// transfer gives as its status, and says what it means.
#include <cstdio>
#include <string>

#include "frame/ResultCatalogue.h"
#include "platform/wininet/WinInetErrorNames.h"
#include "tools/velmo/Command.h"

namespace velmocli {
namespace {

// A code as hex or decimal bits (0x80041593, 2147751315) or as a negative
// decimal number (-2147215981).
bool ParseResultCode(const std::string& text, int32_t* code) {
  uint32_t bits = 0;
  if (!text.empty() && text[0] == '-') {
    const std::string digits = text.substr(1);
    if (digits.find_first_not_of("0123456789") != std::string::npos) return false;
    if (!ParseUint32(digits, &bits) || bits > 0x80000000u) return false;
    *code = static_cast<int32_t>(0u - bits);
    return true;
  }
  if (!ParseUint32(text, &bits)) return false;
  *code = static_cast<int32_t>(bits);
  return true;
}

}  // namespace

int RunExplain(const CommandLine& line) {
  const Command& self = CommandNamed("explain");
  const Args& args = line.operands;
  if (args.size() != 1) return UsageError(self, "expected one result code");
  int32_t code = 0;
  if (!ParseResultCode(args[0], &code)) return UsageError(self, "not a result code: '" + args[0] + "'");
  if (const velmo::ResultInfo* info = velmo::FindResult(code)) {
    std::printf("%s (0x%08X): %s\n", info->name, static_cast<uint32_t>(code), info->meaning);
    return kExitOk;
  }
  if (const velmo::InternetErrorInfo* error =
          velmo::FindInternetError(static_cast<uint32_t>(code))) {
    std::printf("%s (%u): %s (a WinINet error number: the status of E_NET_EXCEPTION)\n",
                error->name, error->number, error->meaning);
    return kExitOk;
  }
  std::fprintf(stderr, "velmo: 0x%08X is not a result code or status number of the library\n",
               static_cast<uint32_t>(code));
  return kExitFailure;
}

}  // namespace velmocli
