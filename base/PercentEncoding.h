// Percent-encoding (RFC 3986 2.1, upper-case hex digits) of the bytes of a
// text that a caller's rule picks, for the request line and for cookie values.
#pragma once

#include <string>

namespace velmo {

// `text` with every byte for which `needsEscape(unsigned char)` holds written
// as "%XX".
template <typename NeedsEscape>
std::string PercentEncoded(const std::string& text, NeedsEscape needsEscape) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (needsEscape(c)) {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 0x0F];
    } else {
      encoded += ch;
    }
  }
  return encoded;
}

}  // namespace velmo
