// The identity records (Network/NVBR1 the counter, Network/NVBR2 the user
// id) in the in-memory provider, for tests that seed or inspect them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "exchange/Checksum.h"
#include "exchange/LittleEndian.h"
#include "tests/support/FakeProvider.h"

namespace fake {

// The 8-byte record that holds `value`: the value, then the checksum of its 4
// bytes, both little-endian.
inline std::vector<unsigned char> Sealed(uint32_t value) {
  std::vector<unsigned char> record(8);
  velmo::StoreLittleEndian(value, record.data());
  uint32_t checksum = 0;
  velmo::ComputeChecksum(record.data(), 4, &checksum);
  velmo::StoreLittleEndian(checksum, record.data() + 4);
  return record;
}

// The stored bytes of the record `name` ("NVBR1", "NVBR2").
inline std::vector<unsigned char>& Stored(const char* name) {
  return State().binary[std::string("Network/") + name];
}

}  // namespace fake
