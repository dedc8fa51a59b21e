// The protocol's 32-bit little-endian fields: message headers, identity
// records and reply payloads. Byte by byte, so that neither the host's byte
// order nor alignment matters; compilers merge the bytes into one load or
// store.
#pragma once

#include <cstdint>
#include <string>

namespace velmo {

inline uint32_t LoadLittleEndian(const unsigned char* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

inline void StoreLittleEndian(uint32_t value, unsigned char* p) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
}

// The four bytes of one field, for the peers that build messages as text.
inline std::string LittleEndianBytes(uint32_t value) {
  std::string bytes(4, '\0');
  StoreLittleEndian(value, reinterpret_cast<unsigned char*>(&bytes[0]));
  return bytes;
}

}  // namespace velmo
