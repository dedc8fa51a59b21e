// Encode6 and Decode6: three bytes as four characters of CodecAlphabet, the
// lowest six bits of the first byte first (the reverse of Base64's order).
#include <cstdint>
#include <cstring>

#include "exchange/Codec.h"
#include "exchange/LittleEndian.h"
#include "frame/CodecAlphabet.h"

namespace velmo {
namespace {

// Long inputs first build wider tables on the stack (two characters per
// lookup when encoding, the shifted value of each character when decoding);
// below these sizes building them would cost more than it saves.
constexpr uint32_t kWideEncodeFrom = 8192;  // source bytes
constexpr uint32_t kWideDecodeFrom = 4096;  // source characters

// Decoding marks a character outside the alphabet with bits that no valid
// group sets (a group's value has 24 bits).
constexpr uint32_t kInvalidMark = 0xFF000000u;

// Byte by byte, in little-endian order, as LittleEndian.h does for four.
uint32_t Load3(const unsigned char* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
}

void Store3(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
}

void EncodeGroups(const unsigned char* source, uint32_t count, unsigned char* out) {
  // A private copy: no store into the destination can change it, so the
  // loop needs no reloads.
  unsigned char alphabet[64];
  std::memcpy(alphabet, CodecAlphabet(), sizeof alphabet);
  for (uint32_t i = 0; i < count; i += 3, out += 4) {
    const uint32_t v = Load3(source + i);
    StoreLittleEndian(uint32_t{alphabet[v & 63]} | (uint32_t{alphabet[(v >> 6) & 63]} << 8) |
                          (uint32_t{alphabet[(v >> 12) & 63]} << 16) |
                          (uint32_t{alphabet[v >> 18]} << 24),
                      out);
  }
}

void EncodeGroupsWide(const unsigned char* source, uint32_t count, unsigned char* out) {
  // pair[v] holds the characters of the 12-bit value v, the lower six bits
  // in the low byte.
  const char* alphabet = CodecAlphabet();
  uint16_t pair[4096];
  for (uint32_t v = 0; v < 4096; ++v) {
    pair[v] = static_cast<uint16_t>(static_cast<unsigned char>(alphabet[v & 63]) |
                                    (static_cast<unsigned char>(alphabet[v >> 6]) << 8));
  }
  for (uint32_t i = 0; i < count; i += 3, out += 4) {
    const uint32_t v = Load3(source + i);
    StoreLittleEndian(uint32_t{pair[v & 4095]} | (uint32_t{pair[v >> 12]} << 16), out);
  }
}

uint32_t DecodeGroups(const unsigned char* text, uint32_t count, unsigned char* out) {
  int8_t index[256];  // a private copy, as in EncodeGroups
  std::memcpy(index, CodecAlphabetIndex(), sizeof index);
  int32_t invalid = 0;
  for (uint32_t i = 0; i < count; i += 4, out += 3) {
    const int32_t i0 = index[text[i]];
    const int32_t i1 = index[text[i + 1]];
    const int32_t i2 = index[text[i + 2]];
    const int32_t i3 = index[text[i + 3]];
    invalid |= i0 | i1 | i2 | i3;
    Store3(out, static_cast<uint32_t>(i0) | (static_cast<uint32_t>(i1) << 6) |
                    (static_cast<uint32_t>(i2) << 12) | (static_cast<uint32_t>(i3) << 18));
  }
  return invalid < 0 ? kInvalidMark : 0;
}

uint32_t DecodeGroupsWide(const unsigned char* text, uint32_t count, unsigned char* out) {
  // shifted[k][c]: the value of character c in position k of a group, or
  // kInvalidMark.
  const int8_t* index = CodecAlphabetIndex();
  uint32_t shifted[4][256];
  for (uint32_t c = 0; c < 256; ++c) {
    for (uint32_t k = 0; k < 4; ++k) {
      shifted[k][c] = index[c] < 0 ? kInvalidMark : static_cast<uint32_t>(index[c]) << (6 * k);
    }
  }
  uint32_t invalid = 0;
  // Every group but the last is stored with four bytes; the fourth is
  // overwritten by the next group.
  const uint32_t last = count - 4;
  uint32_t i = 0;
  for (; i < last; i += 4, out += 3) {
    const uint32_t w = LoadLittleEndian(text + i);
    const uint32_t v = shifted[0][w & 0xFF] | shifted[1][(w >> 8) & 0xFF] |
                       shifted[2][(w >> 16) & 0xFF] | shifted[3][w >> 24];
    invalid |= v;
    StoreLittleEndian(v, out);
  }
  const uint32_t v = shifted[0][text[i]] | shifted[1][text[i + 1]] | shifted[2][text[i + 2]] |
                     shifted[3][text[i + 3]];
  Store3(out, v);
  return (invalid | v) & kInvalidMark;
}

}  // namespace

int Encode6(const unsigned char* source, uint32_t count, char* destination,
            uint32_t destinationSize) {
  if (source == nullptr || destination == nullptr || count == 0 || destinationSize == 0) return 0;
  if (count % 3 != 0 || destinationSize != count / 3 * 4) return 0;
  auto* out = reinterpret_cast<unsigned char*>(destination);
  if (count >= kWideEncodeFrom) {
    EncodeGroupsWide(source, count, out);
  } else {
    EncodeGroups(source, count, out);
  }
  return 1;
}

// Every character outside the alphabet, the zero byte included, is refused,
// as a search of CodecAlphabet would refuse it. The groups are all decoded
// and the refusal reported at the end: what was written is then of no use.
int Decode6(const char* source, uint32_t count, unsigned char* destination,
            uint32_t destinationSize) {
  if (source == nullptr || destination == nullptr || count == 0 || destinationSize == 0) return 0;
  if (count % 4 != 0 || destinationSize != count / 4 * 3) return 0;
  const auto* text = reinterpret_cast<const unsigned char*>(source);
  const uint32_t invalid = count >= kWideDecodeFrom ? DecodeGroupsWide(text, count, destination)
                                                    : DecodeGroups(text, count, destination);
  return invalid == 0 ? 1 : 0;
}

}  // namespace velmo
