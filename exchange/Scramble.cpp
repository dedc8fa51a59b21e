// ScrambleBytes and UnscrambleBytes: a fixed permutation of the eight bit
// positions of every byte, applied through 256-entry tables.
#include <array>
#include <cstddef>

#include "exchange/Codec.h"

namespace velmo {
namespace {

// kBitTarget[i] is the output bit position of input bit i. The application
// server applies the same permutation, so this line is part of the protocol
// (docs/protocol.md lists it as "36057142").
constexpr int kBitTarget[8] = {3, 6, 0, 5, 7, 1, 4, 2};

using ByteTable = std::array<unsigned char, 256>;

constexpr ByteTable MakeScrambleTable() {
  ByteTable table{};
  for (unsigned value = 0; value < 256; ++value) {
    unsigned out = 0;
    for (int bit = 0; bit < 8; ++bit) {
      if (value & (1u << bit)) out |= 1u << kBitTarget[bit];
    }
    table[value] = static_cast<unsigned char>(out);
  }
  return table;
}

constexpr ByteTable Invert(const ByteTable& forward) {
  ByteTable inverse{};
  for (unsigned value = 0; value < 256; ++value) inverse[forward[value]] = static_cast<unsigned char>(value);
  return inverse;
}

constexpr ByteTable kScramble = MakeScrambleTable();
constexpr ByteTable kUnscramble = Invert(kScramble);

static_assert(kScramble[0x00] == 0x00 && kScramble[0xFF] == 0xFF, "a bit permutation keeps 0 and 0xFF");
static_assert(kUnscramble[kScramble[0x5A]] == 0x5A, "the tables are each other's inverse");
static_assert(kScramble[0x01] != 0x01 || kScramble[0x80] != 0x80, "not the identity");

int MapBytes(const ByteTable& table, const unsigned char* source, uint32_t count,
             unsigned char* destination, uint32_t destinationSize) {
  if (count == 0 || source == nullptr || destination == nullptr || destinationSize != count) return 0;
  // Element by element, so that destination may be the source itself.
  for (uint32_t i = 0; i < count; ++i) destination[i] = table[source[i]];
  return 1;
}

}  // namespace

int ScrambleBytes(const unsigned char* source, uint32_t count, unsigned char* destination,
                  uint32_t destinationSize) {
  return MapBytes(kScramble, source, count, destination, destinationSize);
}

int UnscrambleBytes(const unsigned char* source, uint32_t count, unsigned char* destination,
                    uint32_t destinationSize) {
  return MapBytes(kUnscramble, source, count, destination, destinationSize);
}

}  // namespace velmo
