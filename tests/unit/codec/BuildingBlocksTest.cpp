// The codec's building blocks: sizes, the bit scramble, and the 6-bit text in
// both directions, against the constants docs/protocol.md publishes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "exchange/Codec.h"
#include "frame/CodecAlphabet.h"
#include "tests/unit/codec/ProtocolConstants.h"

namespace {

using codectest::Bytes;
using codectest::kDocumentedAlphabet;
using codectest::kDocumentedPermutation;

TEST(CodecBlocks, EncodedSizes) {
  struct Case {
    uint32_t length, padded, text;
  };
  const Case cases[] = {{0, 0, 0},       {1, 3, 4},      {2, 3, 4},
                        {3, 3, 4},       {24, 24, 32},   {25, 27, 36},
                        {26, 27, 36},    {27, 27, 36},   {1000, 1002, 1336},
                        // The longest plain message whose text length fits 32 bits.
                        {0xBFFFFFFBu, 0xBFFFFFFDu, 0xFFFFFFFCu}};
  for (const Case& c : cases) {
    uint32_t padded = 7, text = 7;
    velmo::EncodedSizes(c.length, &padded, &text);
    EXPECT_EQ(padded, c.padded) << c.length;
    EXPECT_EQ(text, c.text) << c.length;
  }
}

TEST(CodecBlocks, AlphabetIsTheDocumentedOne) {
  ASSERT_EQ(std::strlen(velmo::CodecAlphabet()), 64u);
  EXPECT_EQ(std::string(velmo::CodecAlphabet()), kDocumentedAlphabet);
}

TEST(CodecBlocks, ScrambleMovesEachBitToItsDocumentedPosition) {
  for (int bit = 0; bit < 8; ++bit) {
    const unsigned char in = static_cast<unsigned char>(1u << bit);
    unsigned char out = 0;
    ASSERT_EQ(velmo::ScrambleBytes(&in, 1, &out, 1), 1);
    EXPECT_EQ(out, 1u << (kDocumentedPermutation[bit] - '0')) << "input bit " << bit;
  }
  const unsigned char ends[2] = {0x00, 0xFF};
  unsigned char out[2] = {1, 1};
  ASSERT_EQ(velmo::ScrambleBytes(ends, 2, out, 2), 1);
  EXPECT_EQ(out[0], 0x00);
  EXPECT_EQ(out[1], 0xFF);
}

TEST(CodecBlocks, UnscrambleRestoresEveryByteAlsoInPlace) {
  Bytes all(256);
  for (unsigned i = 0; i < 256; ++i) all[i] = static_cast<unsigned char>(i);
  Bytes scrambled(256);
  ASSERT_EQ(velmo::ScrambleBytes(all.data(), 256, scrambled.data(), 256), 1);
  // A permutation of the bits is one-to-one on the byte values.
  Bytes sorted = scrambled;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, all);
  EXPECT_NE(scrambled, all);

  Bytes buffer = scrambled;
  ASSERT_EQ(velmo::UnscrambleBytes(buffer.data(), 256, buffer.data(), 256), 1);
  EXPECT_EQ(buffer, all);
  ASSERT_EQ(velmo::ScrambleBytes(buffer.data(), 256, buffer.data(), 256), 1);
  EXPECT_EQ(buffer, scrambled);
}

TEST(CodecBlocks, ScrambleRefusals) {
  unsigned char src[4] = {1, 2, 3, 4};
  struct Case {
    const char* what;
    const unsigned char* source;
    uint32_t count;
    bool nullDestination;
    uint32_t size;
  };
  const Case cases[] = {{"count 0", src, 0, false, 0},
                        {"null source", nullptr, 4, false, 4},
                        {"null destination", src, 4, true, 4},
                        {"destination too small", src, 4, false, 3},
                        {"destination too large", src, 3, false, 4}};
  for (const Case& c : cases) {
    for (auto* op : {&velmo::ScrambleBytes, &velmo::UnscrambleBytes}) {
      unsigned char dst[4] = {9, 9, 9, 9};
      EXPECT_EQ(op(c.source, c.count, c.nullDestination ? nullptr : dst, c.size), 0) << c.what;
      EXPECT_EQ(Bytes(dst, dst + 4), Bytes(4, 9)) << c.what;
    }
  }
}

// Lowest six bits of the first byte first: the opposite of Base64.
TEST(CodecBlocks, Encode6BitOrder) {
  const std::string& a = kDocumentedAlphabet;
  struct Case {
    Bytes in;
    std::string out;
  };
  const Case cases[] = {
      {{0x01, 0x00, 0x00}, {a[1], a[0], a[0], a[0]}},
      {{0xFF, 0x00, 0x00}, {a[63], a[3], a[0], a[0]}},
      {{0x00, 0x00, 0x80}, {a[0], a[0], a[0], a[32]}},
      {{0x00, 0x10, 0x00}, {a[0], a[0], a[1], a[0]}},
      {{0x01, 0x00, 0x00, 0xFF, 0xFF, 0xFF}, {a[1], a[0], a[0], a[0], a[63], a[63], a[63], a[63]}},
  };
  for (const Case& c : cases) {
    std::string out(c.out.size(), '?');
    ASSERT_EQ(velmo::Encode6(c.in.data(), static_cast<uint32_t>(c.in.size()), out.data(),
                             static_cast<uint32_t>(out.size())),
              1);
    EXPECT_EQ(out, c.out);
    Bytes back(c.in.size());
    ASSERT_EQ(velmo::Decode6(out.data(), static_cast<uint32_t>(out.size()), back.data(),
                             static_cast<uint32_t>(back.size())),
              1);
    EXPECT_EQ(back, c.in);
  }
}

TEST(CodecBlocks, Encode6AndDecode6Refusals) {
  unsigned char bytes[6] = {};
  char text[8] = {'D', 'D', 'D', 'D', 'D', 'D', 'D', 'D'};
  struct Case {
    const char* what;
    bool encode;
    bool nullSource, nullDestination;
    uint32_t count, size;
  };
  const Case cases[] = {
      {"encode count 0", true, false, false, 0, 0},
      {"encode count 4", true, false, false, 4, 4},
      {"encode count 5", true, false, false, 5, 8},
      {"encode size 3", true, false, false, 3, 3},
      {"encode size 5", true, false, false, 3, 5},
      {"encode null source", true, true, false, 3, 4},
      {"encode null destination", true, false, true, 3, 4},
      {"decode count 0", false, false, false, 0, 0},
      {"decode count 3", false, false, false, 3, 3},
      {"decode count 6", false, false, false, 6, 4},
      {"decode size 2", false, false, false, 4, 2},
      {"decode size 4", false, false, false, 4, 4},
      {"decode null source", false, true, false, 4, 3},
      {"decode null destination", false, false, true, 4, 3},
  };
  for (const Case& c : cases) {
    const int result =
        c.encode ? velmo::Encode6(c.nullSource ? nullptr : bytes, c.count,
                                  c.nullDestination ? nullptr : text, c.size)
                 : velmo::Decode6(c.nullSource ? nullptr : text, c.count,
                                  c.nullDestination ? nullptr : bytes, c.size);
    EXPECT_EQ(result, 0) << c.what;
  }
}

// Decode6 answers as a search of the alphabet from its start would: every
// other byte value, the zero byte included, is refused in every position.
TEST(CodecBlocks, Decode6AcceptsExactlyTheAlphabet) {
  for (unsigned value = 0; value < 256; ++value) {
    const char c = static_cast<char>(value);
    const std::size_t index = c == '\0' ? std::string::npos : kDocumentedAlphabet.find(c);
    for (int position = 0; position < 8; ++position) {
      std::string text(8, kDocumentedAlphabet[0]);
      text[position] = c;
      unsigned char out[6];
      const int result = velmo::Decode6(text.data(), 8, out, 6);
      if (index == std::string::npos) {
        EXPECT_EQ(result, 0) << "byte " << value << " at " << position;
        continue;
      }
      ASSERT_EQ(result, 1) << "byte " << value;
      const int group = position / 4;
      const uint32_t v = uint32_t{out[group * 3]} | (uint32_t{out[group * 3 + 1]} << 8) |
                         (uint32_t{out[group * 3 + 2]} << 16);
      EXPECT_EQ((v >> (6 * (position % 4))) & 63, index) << "byte " << value;
    }
  }
}

TEST(CodecBlocks, Encode6RoundTripsRandomData) {
  std::mt19937 random(20240603);
  for (uint32_t groups = 1; groups <= 200; ++groups) {
    Bytes in(groups * 3);
    for (unsigned char& b : in) b = static_cast<unsigned char>(random());
    std::string text(groups * 4, '?');
    ASSERT_EQ(velmo::Encode6(in.data(), groups * 3, text.data(), groups * 4), 1);
    for (char c : text) ASSERT_NE(kDocumentedAlphabet.find(c), std::string::npos);
    Bytes back(in.size());
    ASSERT_EQ(velmo::Decode6(text.data(), groups * 4, back.data(), groups * 3), 1);
    EXPECT_EQ(back, in) << groups;
  }
}

// Long inputs take wider tables: the result must be the same, group by group,
// on both sides of the sizes where that starts, and a bad character anywhere
// must still be refused.
TEST(CodecBlocks, LongInputsMatchGroupByGroup) {
  std::mt19937 random(99);
  for (uint32_t groups : {1023u, 1024u, 2730u, 2731u, 5000u}) {
    Bytes in(groups * 3);
    for (unsigned char& b : in) b = static_cast<unsigned char>(random());
    std::string text(groups * 4, '?');
    ASSERT_EQ(velmo::Encode6(in.data(), groups * 3, text.data(), groups * 4), 1);
    for (uint32_t g = 0; g < groups; ++g) {
      char four[4];
      ASSERT_EQ(velmo::Encode6(&in[g * 3], 3, four, 4), 1);
      ASSERT_EQ(text.compare(g * 4, 4, four, 4), 0) << groups << " groups, group " << g;
    }
    Bytes back(in.size());
    ASSERT_EQ(velmo::Decode6(text.data(), groups * 4, back.data(), groups * 3), 1);
    EXPECT_EQ(back, in) << groups;

    for (uint32_t position : {0u, 5u, groups * 2, groups * 4 - 4, groups * 4 - 1}) {
      for (char bad : {'+', '\0'}) {
        std::string damaged = text;
        damaged[position] = bad;
        EXPECT_EQ(velmo::Decode6(damaged.data(), groups * 4, back.data(), groups * 3), 0)
            << groups << " groups, position " << position;
      }
    }
  }
}

}  // namespace
