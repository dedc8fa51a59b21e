// An in-memory stand-in for the settings and links provider, for unit tests
// that inject failures (refused writes, damaged records) or count reads.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace fake {

struct ProviderState {
  // Binary values by "key/name".
  std::map<std::string, std::vector<unsigned char>> binary;
  // Number values by "scope/name", scope "profile" or "global".
  std::map<std::string, uint32_t> numbers;
  uint16_t language = 9;
  std::string addonName = "std";
  uint32_t channel = 2;
  std::optional<std::string> browser;  // GetDefaultWebBrowser fails when unset
  std::map<std::string, std::string> links;  // "Home", "Help", ...

  bool refuseWrites = false;
  bool failReads = false;    // reads report the store unavailable
  bool failUpdates = false;  // BeginUpdate reports the store unavailable

  // Every provider call, by operation and name ("GetProfileLongValue AffID").
  std::vector<std::string> calls;
};

// The one state behind VELMOREG() and CVelmoCustom. Reset() before each test.
ProviderState& State();
void Reset();
std::mutex& StateMutex();

// Counts the recorded calls whose text starts with `prefix`.
std::size_t CountCalls(const std::string& prefix);

}  // namespace fake
