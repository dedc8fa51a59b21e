// Small text helpers of the address operations.
#pragma once

#include <cstdint>
#include <string>

namespace velmo {

// A read-only text argument as text; null reads as the empty text, as it did
// for the address strings of the original interface.
inline std::string TextOf(const char* text) { return text != nullptr ? text : std::string(); }

// A 32-bit value as "%d" writes it: the bits read as a signed number.
inline std::string SignedDecimal(uint32_t value) {
  return std::to_string(static_cast<int32_t>(value));
}

}  // namespace velmo
