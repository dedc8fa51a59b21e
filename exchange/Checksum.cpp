// Table-driven checksum, eight bytes per step (slicing-by-8 for a
// most-significant-bit-first CRC).
#include "exchange/Checksum.h"

#include <array>

namespace velmo {
namespace {

constexpr uint32_t kPolynomial = 0x04C11DB7u;

using Tables = std::array<std::array<uint32_t, 256>, 8>;

constexpr Tables MakeTables() {
  Tables t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t reg = i << 24;
    for (int bit = 0; bit < 8; ++bit) {
      reg = (reg & 0x80000000u) ? (reg << 1) ^ kPolynomial : (reg << 1);
    }
    t[0][i] = reg;
  }
  // t[k][i] is the register after byte i has been followed by k zero bytes.
  for (std::size_t k = 1; k < 8; ++k) {
    for (uint32_t i = 0; i < 256; ++i) {
      const uint32_t prev = t[k - 1][i];
      t[k][i] = (prev << 8) ^ t[0][prev >> 24];
    }
  }
  return t;
}

constexpr Tables kTables = MakeTables();

}  // namespace

uint32_t ChecksumFrom(uint32_t initial, const unsigned char* p, std::size_t count) {
  uint32_t reg = initial;
  const auto& t = kTables;
  while (count >= 8) {
    reg ^= (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
    reg = t[7][reg >> 24] ^ t[6][(reg >> 16) & 0xFF] ^ t[5][(reg >> 8) & 0xFF] ^ t[4][reg & 0xFF] ^
          t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    p += 8;
    count -= 8;
  }
  while (count-- > 0) {
    reg = (reg << 8) ^ t[0][(reg >> 24) ^ *p++];
  }
  return ~reg;
}

int ComputeChecksum(const void* bytes, uint32_t count, uint32_t* checksum) {
  if (bytes == nullptr || count == 0 || checksum == nullptr) return 0;
  *checksum = ChecksumFrom(kChecksumInitial, static_cast<const unsigned char*>(bytes), count);
  return 1;
}

}  // namespace velmo
