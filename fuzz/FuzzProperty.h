// Property checks for the fuzz targets: a property that does not hold names
// itself on stderr and aborts, so that libFuzzer keeps the input as a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzzcheck {

inline void Require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", property);
  std::abort();
}

// True when `text` holds a byte below 0x20 or DEL.
inline bool HasControl(const std::string& text) {
  for (const unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

inline bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

inline bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The input as text behind one of `prefixes`, which its first byte picks, so
// that the forms the prefixes begin are reached at once. False for an empty
// input.
template <std::size_t N>
bool PrefixedInput(const uint8_t* data, std::size_t size, const char* const (&prefixes)[N],
                   std::string* text) {
  if (size < 1) return false;
  *text = std::string(prefixes[data[0] % N]) +
          std::string(reinterpret_cast<const char*>(data + 1), size - 1);
  return true;
}

}  // namespace fuzzcheck
