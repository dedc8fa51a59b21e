// Shared helpers of the velmo commands: help, usage errors, result reports
// and number parsing.
#include "tools/velmo/Command.h"

#include <cstdio>
#include <cstdlib>

#include "base/HexDigit.h"
#include "frame/ResultCatalogue.h"

namespace velmocli {

using velmo::HexDigitValue;

const Command& CommandNamed(const char* name) {
  for (const Command& command : Commands()) {
    if (std::string(command.name) == name) return command;
  }
  std::abort();  // a command asked for a name that is not in the table
}

int PrintHelp(const Command& command) {
  std::printf("%s\n\n%s\n", command.summary, command.usage);
  return kExitOk;
}

int UsageError(const Command& command, const std::string& message) {
  std::fprintf(stderr, "velmo: %s\nusage:\n%s\n", message.c_str(), command.usage);
  return kExitUsage;
}

std::string DescribeResult(int32_t result) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<uint32_t>(result));
  const velmo::ResultInfo* info = velmo::FindResult(result);
  return info != nullptr ? std::string(info->name) + " (" + hex + ")" : std::string(hex);
}

int ReportResult(const std::string& operation, int32_t result) {
  if (result == 0) return kExitOk;
  std::fprintf(stderr, "velmo: %s failed: %s\n", operation.c_str(), DescribeResult(result).c_str());
  return kExitFailure;
}

bool ParseUint32(const std::string& text, uint32_t* value) {
  // Decimal, or hexadecimal after "0x": a leading zero is no octal prefix, and
  // nothing but digits is accepted (no blank, sign or suffix).
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::size_t start = hex ? 2 : 0;
  const unsigned base = hex ? 16 : 10;
  if (text.size() == start) return false;
  uint64_t parsed = 0;
  for (std::size_t i = start; i < text.size(); ++i) {
    const int digit = HexDigitValue(text[i]);
    if (digit < 0 || static_cast<unsigned>(digit) >= base) return false;
    parsed = parsed * base + static_cast<unsigned>(digit);
    if (parsed > 0xFFFFFFFFull) return false;
  }
  *value = static_cast<uint32_t>(parsed);
  return true;
}

bool ParseHex(const std::string& text, std::vector<unsigned char>* bytes) {
  if (text.size() % 2 != 0) return false;
  bytes->clear();
  for (std::size_t i = 0; i < text.size(); i += 2) {
    unsigned value = 0;
    for (std::size_t j = i; j < i + 2; ++j) {
      const int digit = HexDigitValue(text[j]);
      if (digit < 0) return false;
      value = value * 16 + static_cast<unsigned>(digit);
    }
    bytes->push_back(static_cast<unsigned char>(value));
  }
  return true;
}

std::string ToHex(const unsigned char* bytes, std::size_t count) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 0xF];
  }
  return hex;
}

}  // namespace velmocli
