// docs/protocol.md is what server implementers copy: its constants block and
// worked example must be the ones the tests hold the library to.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "exchange/Checksum.h"
#include "tests/unit/codec/ProtocolConstants.h"

namespace {

// Checks that the published protocol document quotes, character for character, the constants the
// codec tests hold the library to. The document is read whole, the expected Markdown is built from
// those constants and then searched for, so spacing, fences and line breaks count as much as the
// values. A document that cannot be opened reads as an empty string, which stops the test before
// the first search.
std::string ReadDocument() {
  std::ifstream in(VELMO_PROTOCOL_DOC);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ProtocolDocument, ConstantsBlockAndWorkedExample) {
  const std::string doc = ReadDocument();
  ASSERT_FALSE(doc.empty()) << VELMO_PROTOCOL_DOC;
  char initial[16];
  // Always prints at least eight digits, so the document must write out leading zeros and use
  // capital hex letters.
  std::snprintf(initial, sizeof initial, "0x%08X", velmo::kChecksumInitial);
  const std::string block = "```\nalphabet          " + codectest::kDocumentedAlphabet +
                            "\npermutation       " + codectest::kDocumentedPermutation +
                            "\nchecksum initial  " + initial + "\n```\n";
  EXPECT_NE(doc.find(block), std::string::npos) << "expected the constants block:\n" << block;
  EXPECT_NE(doc.find("`" + codectest::kDocumentedAlphabet + "`"), std::string::npos);
  EXPECT_NE(doc.find("```\n" + std::string(codectest::kDocumentedPermutation) + "\n```"), std::string::npos);
  EXPECT_NE(doc.find("| check value of the nine ASCII bytes \"123456789\" | 0xFD348DD2 |"), std::string::npos);
  EXPECT_NE(doc.find("```\nrSK9rrDDDDDPeDDD9eDDDDADDDDD1SmKSeDD\n```"), std::string::npos);
}

}  // namespace
