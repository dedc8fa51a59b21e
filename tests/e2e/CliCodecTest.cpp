// velmo codec as a process: the worked example of docs/protocol.md both ways,
// round trips, every refusal named with exit status 1, usage errors with 2.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace {

using testsupport::ProcessResult;
using testsupport::Velmo;

// From tests/unit/codec/codec_reference.py.
const char kWorkedExample[] = "rSK9rrDDDDDPeDDD9eDDDDADDDDD1SmKSeDD";
// The whole output decode must give for the text above. The first test compares it exactly, so a
// renamed field, another order or another number format fails there.
const char kWorkedExampleFields[] =
    "checksum: 0x08880B18\npayloadLength: 1\nuserId: 1234\nsequence: 7\nrequestType: 2\n"
    "timestamp: 1700000000\npayload: 2a\n";

TEST(CliCodec, WorkedExampleBothWays) {
  ProcessResult r = Velmo({"codec", "encode", "--type", "2", "--user", "1234", "--seq", "7",
                           "--time", "1700000000", "--hex", "2a"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, std::string(kWorkedExample) + "\n");

  // Options in another order, numbers in hex: the same text.
  r = Velmo({"codec", "encode", "--hex", "2A", "--time", "0x6553F100", "--seq", "7", "--user",
             "0x4d2", "--type", "2"});
  EXPECT_EQ(r.out, std::string(kWorkedExample) + "\n");

  // "--opt=value", options after the operand and a negative time as a value.
  r = Velmo(
      {"codec", "encode", "--type=2", "--user=1234", "--seq=7", "--hex=2a", "--time=1700000000"});
  EXPECT_EQ(r.out, std::string(kWorkedExample) + "\n");
  r = Velmo({"codec", "encode", "--type", "2", "--user", "1", "--seq", "1", "--time", "-5", "--",
             "--help"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out, "");

  r = Velmo({"codec", "decode", kWorkedExample});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, kWorkedExampleFields);
}

// Takes the user number at the top of the unsigned 32-bit range and the time at the bottom of the
// signed one, with the payload given as plain text instead of --hex.
TEST(CliCodec, TextPayloadAndNegativeTimeRoundTrip) {
  ProcessResult r = Velmo({"codec", "encode", "--type", "4", "--user", "4294967295", "--seq", "0",
                           "--time", "-2147483648", "hello world"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_EQ(r.out.size(), 48u + 1) << r.out;  // 24 + 11 bytes, padded to 36: 48 characters
  // The last character is the newline that encode prints after the text, so it is cut off before
  // decoding.
  r = Velmo({"codec", "decode", r.out.substr(0, r.out.size() - 1)});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // Searched for rather than compared whole, because the checksum line printed before these fields
  // is not fixed here. The payload comes back as hex, so "h" reads 68.
  EXPECT_NE(r.out.find("payloadLength: 11\nuserId: 4294967295\nsequence: 0\nrequestType: 4\n"
                       "timestamp: -2147483648\npayload: 68656c6c6f20776f726c64\n"),
            std::string::npos)
      << r.out;
}

TEST(CliCodec, DecodeNamesEveryRefusal) {
  const std::string example = kWorkedExample;
  std::string badCharacter = example;
  badCharacter[33] = '+';
  std::string otherPayload = example;
  otherPayload[32] = 'D';  // changes the payload byte, not its checksum
  struct Case {
    std::string text, reason;
    // True only for the checksum mismatch: the fields are then printed although the exit status is
    // still 1.
    bool fieldsShown;
  };
  // Four characters carry three bytes. 28 characters are a multiple of 4 but give 21 bytes, less
  // than the 24-byte header; the full 36 give 27, which leaves 3 after the header, too few for a
  // payloadLength of 4.
  const Case cases[] = {
      {example.substr(0, 28), "too short: 28 characters", false},
      {example.substr(0, 35), "length 35 is not a multiple of 4", false},
      {badCharacter, "character 0x2B at position 33 is not in the alphabet", false},
      {"rSK9rADDDDDPeDDD9eDDDDADDDDD1SmKSeDD", "payloadLength 4 exceeds the 3 bytes after the header",
       false},
      {otherPayload, "checksum mismatch", true},
  };
  for (const Case& c : cases) {
    const ProcessResult r = Velmo({"codec", "decode", c.text});
    EXPECT_EQ(r.exitCode, 1) << c.text;
    EXPECT_NE(r.err.find("text refused: " + c.reason), std::string::npos) << r.err;
    // Both sides are truth values, so this also fails when fields appear for a text whose refusal
    // should print none.
    EXPECT_EQ(r.out.find("userId: 1234") != std::string::npos, c.fieldsShown) << r.out;
  }
}

TEST(CliCodec, UsageErrors) {
  // Valid options without a payload, so that what a case adds through encode is what makes the
  // command line wrong.
  const std::vector<std::string> fields = {"--type", "2", "--user", "1", "--seq", "1", "--time", "0"};
  auto encode = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = {"codec", "encode"};
    args.insert(args.end(), fields.begin(), fields.end());
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };
  // The numeric cases lie just outside the ranges: -1 for an unsigned type, 4294967296 is one
  // above the largest 32-bit sequence, and -2147483649 is one below the earliest time, which the
  // round trip accepts.
  const std::vector<std::string> cases[] = {
      {"codec"},
      {"codec", "transcode"},
      {"codec", "decode"},
      {"codec", "decode", "a", "b"},
      {"codec", "encode", "--type", "2", "--user", "1", "--seq", "1", "x"},  // no --time
      encode({}),                                                          // no payload
      encode({""}),                                                        // empty payload
      encode({"--hex", ""}),
      encode({"--hex", "abc"}),
      encode({"--hex", "zz"}),
      encode({"one", "two"}),
      encode({"--hex", "01", "x"}),
      encode({"--colour", "x"}),
      {"codec", "encode", "--type", "-1", "--user", "1", "--seq", "1", "--time", "0", "x"},
      {"codec", "encode", "--type", "2", "--user", "1", "--seq", "4294967296", "--time", "0", "x"},
      {"codec", "encode", "--type", "2", "--user", "1", "--seq", "1", "--time", "-2147483649", "x"},
      {"codec", "encode", "--type", "2", "--user", "1", "--seq", "1", "x", "--time"},
  };
  for (const std::vector<std::string>& args : cases) {
    const ProcessResult r = Velmo(args);
    EXPECT_EQ(r.exitCode, 2) << args.back();
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_NE(r.err.find("usage:"), std::string::npos) << r.err;
  }
  // Help that was asked for is a success, unlike the same command without a subcommand, which
  // exits with 2.
  EXPECT_EQ(Velmo({"codec", "--help"}).exitCode, 0);
}

}  // namespace
