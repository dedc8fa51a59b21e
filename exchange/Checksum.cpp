// The checksum, two ways: tables eight bytes per step (slicing-by-8 for a
// most-significant-bit-first CRC) everywhere, and on x86-64 processors with
// carry-less multiplication, folding 64 bytes per step for long inputs.
#include "exchange/Checksum.h"

#include <array>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VELMO_CHECKSUM_FOLDING 1
#endif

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

// The register after `count` more bytes, without the final complement.
uint32_t UpdateByTables(uint32_t reg, const unsigned char* p, std::size_t count) {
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
  return reg;
}

#ifdef VELMO_CHECKSUM_FOLDING

// Folding (after Gopal et al., "Fast CRC Computation for Generic Polynomials
// Using PCLMULQDQ Instruction", Intel, 2009). The register is linear in the
// message, and only the message's remainder modulo the polynomial matters: a
// 128-bit block X followed by D more bits may be replaced by the 96-bit
// product X * (x^D mod P), split as X_hi * (x^(D+64) mod P) + X_lo * (x^D mod P).
// Repeating that leaves 16 bytes with the same remainder as all of the input,
// which the tables finish.

constexpr uint32_t XPowerModP(unsigned n) {
  uint32_t r = 1;
  for (unsigned i = 0; i < n; ++i) r = (r & 0x80000000u) ? (r << 1) ^ kPolynomial : (r << 1);
  return r;
}

constexpr long long kFold512Hi = XPowerModP(512 + 64);
constexpr long long kFold512Lo = XPowerModP(512);
constexpr long long kFold128Hi = XPowerModP(128 + 64);
constexpr long long kFold128Lo = XPowerModP(128);

#define VELMO_FOLDING_TARGET __attribute__((target("pclmul,ssse3")))

// The message's first byte carries its highest coefficients, so each block
// is byte-reversed into a 128-bit polynomial.
VELMO_FOLDING_TARGET inline __m128i LoadBlock(const unsigned char* p) {
  const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), reverse);
}

VELMO_FOLDING_TARGET inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)),
                       next);
}

// Requires count >= 64.
VELMO_FOLDING_TARGET uint32_t UpdateByFolding(uint32_t reg, const unsigned char* p, std::size_t count) {
  const __m128i k512 = _mm_set_epi64x(kFold512Hi, kFold512Lo);
  const __m128i k128 = _mm_set_epi64x(kFold128Hi, kFold128Lo);
  // Starting from `reg` is the same as starting from 0 with `reg` added to
  // the first 32 bits of the message.
  __m128i x0 = _mm_xor_si128(LoadBlock(p), _mm_set_epi32(static_cast<int>(reg), 0, 0, 0));
  __m128i x1 = LoadBlock(p + 16);
  __m128i x2 = LoadBlock(p + 32);
  __m128i x3 = LoadBlock(p + 48);
  p += 64;
  count -= 64;
  // Four independent lanes keep the multiplier busy.
  for (; count >= 64; p += 64, count -= 64) {
    x0 = Fold(x0, k512, LoadBlock(p));
    x1 = Fold(x1, k512, LoadBlock(p + 16));
    x2 = Fold(x2, k512, LoadBlock(p + 32));
    x3 = Fold(x3, k512, LoadBlock(p + 48));
  }
  __m128i x = Fold(Fold(Fold(x0, k128, x1), k128, x2), k128, x3);
  for (; count >= 16; p += 16, count -= 16) x = Fold(x, k128, LoadBlock(p));

  alignas(16) unsigned char folded[16];
  const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  _mm_store_si128(reinterpret_cast<__m128i*>(folded), _mm_shuffle_epi8(x, reverse));
  return UpdateByTables(UpdateByTables(0, folded, sizeof folded), p, count);
}

bool CanFold() {
  static const bool supported = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
  return supported;
}

#endif  // VELMO_CHECKSUM_FOLDING

}  // namespace

uint32_t ChecksumFrom(uint32_t initial, const unsigned char* p, std::size_t count) {
#ifdef VELMO_CHECKSUM_FOLDING
  if (count >= 64 && CanFold()) return ~UpdateByFolding(initial, p, count);
#endif
  return ~UpdateByTables(initial, p, count);
}

int ComputeChecksum(const void* bytes, uint32_t count, uint32_t* checksum) {
  if (bytes == nullptr || count == 0 || checksum == nullptr) return 0;
  *checksum = ChecksumFrom(kChecksumInitial, static_cast<const unsigned char*>(bytes), count);
  return 1;
}

}  // namespace velmo
