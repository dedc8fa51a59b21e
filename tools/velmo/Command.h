// The velmo command table and the helpers every command shares.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/velmo/CommandLine.h"

namespace velmocli {

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // the operation returned a failure
inline constexpr int kExitUsage = 2;

using Args = std::vector<std::string>;

struct Command {
  const char* name;
  const char* usage;    // one or more lines, "velmo NAME ..."
  const char* summary;  // one line
  int (*run)(const CommandLine& line);  // the words after the command name
  std::vector<OptionSpec> options;      // besides -h/--help
};

// Every command, in the order `velmo --help` lists them.
const std::vector<Command>& Commands();

// The table entry of a command; the name must be in the table.
const Command& CommandNamed(const char* name);

// Prints the command's usage to stdout (for --help) and returns kExitOk.
int PrintHelp(const Command& command);
// Prints "velmo: MESSAGE" and the usage to stderr; returns kExitUsage.
int UsageError(const Command& command, const std::string& message);

// Returns kExitOk for 0; otherwise prints "velmo: OPERATION failed: NAME (0xHEX)"
// to stderr and returns kExitFailure.
int ReportResult(const std::string& operation, int32_t result);
// "E_STORE (0x800415EE)", or "0x........" for a code outside the catalogue.
std::string DescribeResult(int32_t result);

// Parses a decimal or 0x-prefixed 32-bit unsigned number.
bool ParseUint32(const std::string& text, uint32_t* value);
// Parses an even-length hexadecimal text.
bool ParseHex(const std::string& text, std::vector<unsigned char>* bytes);
std::string ToHex(const unsigned char* bytes, std::size_t count);

}  // namespace velmocli
