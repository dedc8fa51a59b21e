// ComputeChecksum: the 32-bit checksum that seals the identity records and
// every message header. CRC-32 with polynomial 0x04C11DB7, most significant
// bit first, no reflection, final complement, and an initial register value
// of the system's own (kChecksumInitial).
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmo {

inline constexpr uint32_t kChecksumInitial = 0x5A17C3E9u;

// Writes the checksum of `count` bytes at `bytes` to *checksum and returns 1.
// Returns 0, writing nothing, when `bytes` or `checksum` is null or `count` is
// 0. Keeps no state; safe on any thread.
int ComputeChecksum(const void* bytes, uint32_t count, uint32_t* checksum);

// The same computation from any initial register value (the published
// CRC-32/BZIP2 uses 0xFFFFFFFF); for known-answer tests and the benchmark.
uint32_t ChecksumFrom(uint32_t initial, const unsigned char* bytes, std::size_t count);

}  // namespace velmo
