// Known answers of the checksum. The expected values were computed with a
// bit-by-bit implementation (tests/unit/identity/checksum_reference.py), not
// with the code under test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exchange/Checksum.h"

namespace {

const unsigned char* Bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

TEST(Checksum, PublishedVariantsFromTheirInitialValues) {
  const std::string check = "123456789";
  // CRC-32/BZIP2 starts from 0xFFFFFFFF.
  EXPECT_EQ(velmo::ChecksumFrom(0xFFFFFFFFu, Bytes(check), check.size()), 0xFC891918u);
  EXPECT_EQ(velmo::ChecksumFrom(0u, Bytes(check), check.size()), 0x765E7680u);
}

TEST(Checksum, SystemInitialValue) {
  const std::string check = "123456789";
  uint32_t checksum = 0;
  ASSERT_EQ(velmo::ComputeChecksum(check.data(), 9, &checksum), 1);
  EXPECT_EQ(checksum, 0xFD348DD2u);
  const unsigned char value[4] = {0x2A, 0, 0, 0};
  ASSERT_EQ(velmo::ComputeChecksum(value, 4, &checksum), 1);
  EXPECT_EQ(checksum, 0x7DD1B66Cu);
}

// The wide steps (eight bytes by tables, 64 and 16 bytes by folding where the
// processor has carry-less multiplication) must agree with the byte loop for
// every length and alignment around their step sizes.
TEST(Checksum, WideStepsMatchByteSteps) {
  std::vector<unsigned char> data(720);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 37 + 11);
  for (std::size_t offset = 0; offset < 16; ++offset) {
    // Feeding one byte at a time uses only the byte loop.
    uint32_t reg = 0x12345678u;
    for (std::size_t length = 0; length + offset <= data.size(); ++length) {
      EXPECT_EQ(velmo::ChecksumFrom(0x12345678u, &data[offset], length), ~reg)
          << "offset " << offset << " length " << length;
      if (length + offset < data.size()) reg = ~velmo::ChecksumFrom(reg, &data[offset + length], 1);
    }
  }
}

TEST(Checksum, RefusesMissingInput) {
  uint32_t checksum = 0xDEADBEEFu;
  const unsigned char byte = 1;
  EXPECT_EQ(velmo::ComputeChecksum(nullptr, 1, &checksum), 0);
  EXPECT_EQ(velmo::ComputeChecksum(&byte, 0, &checksum), 0);
  EXPECT_EQ(velmo::ComputeChecksum(&byte, 1, nullptr), 0);
  EXPECT_EQ(checksum, 0xDEADBEEFu);
}

}  // namespace
