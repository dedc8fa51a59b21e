// The identity values through velmoweb.dll on the registry's settings store
// (nvutils.dll): the round trip, the sealed record as another program sees
// it, and damaged records, which read as a store failure and leave the
// output alone. The Linux build's counterparts are in
// tests/integration/ExportsTest.cpp.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>

#include "exchange/Checksum.h"
#include "exchange/LittleEndian.h"
#include "tests/support/windows/RegistryStore.h"
#include "velmo/VelmoBrowser.h"

namespace {

using testsupport::RawValue;
using testsupport::SetRawValue;

// The 8-byte record of a value: the value and its checksum, little-endian.
std::string Sealed(uint32_t value) {
  const std::string bytes = velmo::LittleEndianBytes(value);
  uint32_t checksum = 0;
  velmo::ComputeChecksum(reinterpret_cast<const unsigned char*>(bytes.data()), 4, &checksum);
  return bytes + velmo::LittleEndianBytes(checksum);
}

class DllIdentity : public ::testing::Test {
 protected:
  testsupport::FreshRegistryStore store_;
};

TEST_F(DllIdentity, RoundTripThroughTheRegistry) {
  uint32_t id = 77;
  EXPECT_EQ(VelmoBrowserGetUserId(&id), E_STORE) << "a fresh store has no id";
  EXPECT_EQ(id, 77u);
  for (const uint32_t value : {1234u, 0xFFFFFFFFu, 1u, 0u}) {
    SCOPED_TRACE(value);
    ASSERT_EQ(VelmoBrowserSetUserId(value), 0);
    id = 77;
    EXPECT_EQ(VelmoBrowserGetUserId(&id), value != 0 ? 0 : E_NO_USER_ID);
    EXPECT_EQ(id, value);
    // As another program reads it: HKCU\Software\Norvane\Network, NVBR2,
    // the sealed record as REG_BINARY.
    DWORD type = 0;
    std::string stored;
    ASSERT_TRUE(RawValue("Network", "NVBR2", &type, &stored));
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(stored, Sealed(value));
  }
  ASSERT_EQ(VelmoBrowserSetUserCount(41), 0);
  DWORD type = 0;
  std::string counter;
  ASSERT_TRUE(RawValue("Network", "NVBR1", &type, &counter));
  EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
  EXPECT_EQ(counter, Sealed(41));
}

// A record that is not a sealed 8-byte binary value, written as another
// program (or a damaged disk) might, is E_STORE until a setter writes it.
TEST_F(DllIdentity, DamagedRecordIsAStoreFailureUntilWritten) {
  std::string flipped = Sealed(1234);
  flipped[0] ^= 0x01;  // one bit of the value
  std::string badChecksum = Sealed(1234);
  badChecksum[7] ^= 0x80;
  struct Case {
    const char* name;
    DWORD type;
    std::string data;
  };
  const Case cases[] = {
      {"7 bytes", REG_BINARY, Sealed(1234).substr(0, 7)},
      {"9 bytes", REG_BINARY, Sealed(1234) + '\0'},
      {"empty", REG_BINARY, ""},
      {"a bit of the value changed", REG_BINARY, flipped},
      {"a bit of the checksum changed", REG_BINARY, badChecksum},
      {"a REG_DWORD", REG_DWORD, velmo::LittleEndianBytes(1234)},
      {"a REG_SZ of 8 bytes", REG_SZ, Sealed(1234)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(SetRawValue("Network", "NVBR2", c.type, c.data));
    uint32_t id = 55;
    EXPECT_EQ(VelmoBrowserGetUserId(&id), E_STORE);
    EXPECT_EQ(id, 55u) << "the output was touched";
  }
  ASSERT_EQ(VelmoBrowserSetUserId(9), 0);
  uint32_t id = 55;
  EXPECT_EQ(VelmoBrowserGetUserId(&id), 0);
  EXPECT_EQ(id, 9u);
}

TEST_F(DllIdentity, NullOutputIsRefused) {
  EXPECT_EQ(VelmoBrowserGetUserId(nullptr), E_BAD_ARGS);
}

}  // namespace
