// velmo settings: read, write and list the settings store.
#include <cstdio>

#include "nvutils/SettingsDatabase.h"
#include "tools/velmo/Command.h"

namespace velmocli {
namespace {

using nvutils::SettingValue;
using nvutils::ValueKind;

// The kind decides which member counts: number for Number, bytes for Text and Binary. The "hex:"
// prefix is for display; settings set takes the digits without it, after --hex.
std::string Describe(const SettingValue& value) {
  switch (value.kind) {
    case ValueKind::Number:
      return std::to_string(value.number);
    case ValueKind::Text:
      return value.bytes;
    case ValueKind::Binary:
      return "hex:" + ToHex(reinterpret_cast<const unsigned char*>(value.bytes.data()),
                            value.bytes.size());
  }
  return {};
}

const char* KindName(ValueKind kind) {
  return kind == ValueKind::Number ? "number" : kind == ValueKind::Text ? "text" : "binary";
}

// The settings store's results by the names libnvutils gives them
// (provider/VelmoReg.h), each with what it means here.
struct StoreResult {
  int32_t code;
  const char* name;
  const char* why;
};

const StoreResult kStoreResults[] = {
    {nvutils::kNotFound, "kNotFound", "no such value"},
#ifdef _WIN32
    {nvutils::kNoStore, "kNoStore",
     "no settings yet (no key HKEY_CURRENT_USER\\Software\\Norvane)"},
#else
    {nvutils::kNoStore, "kNoStore", "no settings file yet"},
#endif
    {nvutils::kStoreUnavailable, "kStoreUnavailable",
     "the settings store is busy or cannot be read or written now (locked by another program, "
     "I/O error or full disk)"},
    {nvutils::kWrongKind, "kWrongKind", "the value is of another kind"},
    {nvutils::kBadArguments, "kBadArguments", "the store refused the key or name"},
    {nvutils::kStoreFailed, "kStoreFailed",
     "the settings store refused it (unreadable, damaged or read-only)"},
};

// "velmo: settings OPERATION failed: NAME (0xHEX): WHY", as every failure of
// the CLI names its result and the result's bits.
int StoreFailure(const char* operation, int32_t result) {
  const StoreResult* known = nullptr;
  for (const StoreResult& entry : kStoreResults) {
    if (entry.code == result) known = &entry;
  }
  std::fprintf(stderr, "velmo: settings %s failed: %s (0x%08X): %s\n", operation,
               known != nullptr ? known->name : "unknown result", static_cast<uint32_t>(result),
               known != nullptr ? known->why : "the settings store refused it");
  return kExitFailure;
}

// The subcommand is still args[0], so KEY and NAME are at 1 and 2. Only a negative result counts
// as a failure.
int Get(const Command& self, const Args& args) {
  if (args.size() != 3) return UsageError(self, "expected 'settings get KEY NAME'");
  SettingValue value;
  const int32_t result = nvutils::SettingsDatabase::Instance().Read(args[1], args[2], &value);
  if (result < 0) return StoreFailure("get", result);
  std::printf("%s\n", Describe(value).c_str());
  return kExitOk;
}

int Set(const Command& self, const CommandLine& line) {
  const Args& args = line.operands;
  if (line.options.size() > 1) return UsageError(self, "give one of --number, --text and --hex");
  const std::string flag = line.options.empty() ? std::string() : "--" + line.options[0].first;
  if (args.size() != 4) return UsageError(self, "expected 'settings set [FLAG] KEY NAME VALUE'");
  const std::string& key = args[1];
  const std::string& name = args[2];
  const std::string& text = args[3];
  SettingValue value;
  uint32_t number = 0;
  if (flag == "--number" || (flag.empty() && !text.empty() &&
                             text.find_first_not_of("0123456789") == std::string::npos)) {
    if (!ParseUint32(text, &number)) return UsageError(self, "not a 32-bit number: " + text);
    value.kind = ValueKind::Number;
    value.number = number;
  } else if (flag == "--hex") {
    std::vector<unsigned char> bytes;
    if (!ParseHex(text, &bytes)) return UsageError(self, "not a hexadecimal text: " + text);
    value.kind = ValueKind::Binary;
    value.bytes.assign(bytes.begin(), bytes.end());
  } else {
    value.kind = ValueKind::Text;
    value.bytes = text;
  }
  const int32_t result = nvutils::SettingsDatabase::Instance().Write(key, name, value);
  return result < 0 ? StoreFailure("set", result) : kExitOk;
}

int List(const Command& self, const Args& args) {
  if (args.size() != 1) return UsageError(self, "expected 'settings list'");
  std::vector<nvutils::SettingEntry> entries;
  std::size_t skipped = 0;
  const int32_t result = nvutils::SettingsDatabase::Instance().List(&entries, &skipped);
  // Must come before the general test below, so that a store that does not exist yet lists as
  // empty and succeeds.
  if (result == nvutils::kNoStore) return kExitOk;  // nothing stored yet
  if (result < 0) return StoreFailure("list", result);
  for (const auto& entry : entries) {
    std::printf("%s\t%s\t%s\t%s\n", entry.key.c_str(), entry.name.c_str(), KindName(entry.value.kind),
                Describe(entry.value).c_str());
  }
  // Skipped rows are reported on stderr and leave the exit status at success, so stdout holds only
  // tab-separated entries.
  if (skipped != 0) {
    std::fprintf(stderr,
                 "velmo: settings list: left out %zu row(s) that hold no settings value (a key or "
                 "name that is not text, or a value that is not a 32-bit number, a text or bytes)\n",
                 skipped);
  }
  return kExitOk;
}

}  // namespace

int RunSettings(const CommandLine& line) {
  const Command& self = CommandNamed("settings");
  const Args& args = line.operands;
  if (args.empty()) return UsageError(self, "expected get, set or list");
  if (args[0] == "set") return Set(self, line);
  if (!line.options.empty())
    return UsageError(self, "--" + line.options[0].first + " is for 'settings set'");
  if (args[0] == "get") return Get(self, args);
  if (args[0] == "list") return List(self, args);
  return UsageError(self, "unknown subcommand " + args[0]);
}

}  // namespace velmocli
