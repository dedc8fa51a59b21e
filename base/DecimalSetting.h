// The numeric settings read from the environment (VELMO_*_MS, VELMO_*_BYTES):
// one reading of their text, which each setting bounds in its own way.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <optional>

namespace velmo {

// The positive decimal number in the environment variable `name`, or nothing
// when it is unset, empty, zero, or anything but decimal digits (no sign, no
// blanks): such a value gives the setting's default. A number beyond 64 bits
// reads as the largest one.
inline std::optional<unsigned long long> DecimalSetting(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text < '0' || *text > '9') return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (*end != '\0' || value == 0) return std::nullopt;
  return value;  // ULLONG_MAX when out of range (ERANGE)
}

}  // namespace velmo
