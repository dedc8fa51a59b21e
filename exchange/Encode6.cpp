// Encode6 and Decode6: three bytes as four characters of CodecAlphabet, the
// lowest six bits of the first byte first (the reverse of Base64's order).
#include <cstdint>

#include "exchange/Codec.h"
#include "frame/CodecAlphabet.h"

namespace velmo {

int Encode6(const unsigned char* source, uint32_t count, char* destination,
            uint32_t destinationSize) {
  if (source == nullptr || destination == nullptr || count == 0 || destinationSize == 0) return 0;
  if (count % 3 != 0 || destinationSize != count / 3 * 4) return 0;
  const char* alphabet = CodecAlphabet();
  for (uint32_t i = 0; i < count; i += 3, destination += 4) {
    const uint32_t v = uint32_t{source[i]} | (uint32_t{source[i + 1]} << 8) | (uint32_t{source[i + 2]} << 16);
    destination[0] = alphabet[v & 63];
    destination[1] = alphabet[(v >> 6) & 63];
    destination[2] = alphabet[(v >> 12) & 63];
    destination[3] = alphabet[v >> 18];
  }
  return 1;
}

int Decode6(const char* source, uint32_t count, unsigned char* destination,
            uint32_t destinationSize) {
  if (source == nullptr || destination == nullptr || count == 0 || destinationSize == 0) return 0;
  if (count % 4 != 0 || destinationSize != count / 4 * 3) return 0;
  // -1 for every byte outside the alphabet, the zero byte included. The
  // sign bits are gathered and tested once at the end: on failure what was
  // written is of no use, and the loop needs no branch per group.
  const int8_t* index = CodecAlphabetIndex();
  int32_t invalid = 0;
  const auto* text = reinterpret_cast<const unsigned char*>(source);
  for (uint32_t i = 0; i < count; i += 4, destination += 3) {
    const int32_t i0 = index[text[i]];
    const int32_t i1 = index[text[i + 1]];
    const int32_t i2 = index[text[i + 2]];
    const int32_t i3 = index[text[i + 3]];
    invalid |= i0 | i1 | i2 | i3;
    const uint32_t v = static_cast<uint32_t>(i0) | (static_cast<uint32_t>(i1) << 6) |
                       (static_cast<uint32_t>(i2) << 12) | (static_cast<uint32_t>(i3) << 18);
    destination[0] = static_cast<unsigned char>(v);
    destination[1] = static_cast<unsigned char>(v >> 8);
    destination[2] = static_cast<unsigned char>(v >> 16);
  }
  return invalid < 0 ? 0 : 1;
}

}  // namespace velmo
