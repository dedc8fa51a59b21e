// The failure the HTTP client raises: a WinINet error number (WinInetErrors.h)
// and a text naming the failing call and its native code, for diagnostics.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace velmo {

class InternetException : public std::runtime_error {
 public:
  InternetException(uint32_t error, const std::string& what)
      : std::runtime_error(what), error_(error) {}

  uint32_t error() const noexcept { return error_; }

 private:
  uint32_t error_;
};

}  // namespace velmo
