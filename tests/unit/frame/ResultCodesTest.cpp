// The result codes of the public header carry the values the interface
// documents, and the catalogue that programs explain results from names and
// explains every one of them.
#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <string>

#include "frame/ResultCatalogue.h"
#include "tests/support/ResultCodeTable.h"
#include "velmo/VelmoBrowser.h"

namespace {

using testsupport::kDocumentedResults;

struct HeaderResult {
  const char* name;
  int32_t value;
};

#define VELMO_HEADER_RESULT(code) \
  HeaderResult { #code, code }

// In the order of the documented table.
const HeaderResult kHeaderResults[] = {
    VELMO_HEADER_RESULT(E_NET_CONNECT),     VELMO_HEADER_RESULT(E_NET_SEND),
    VELMO_HEADER_RESULT(E_NET_OPEN_REQUEST), VELMO_HEADER_RESULT(E_NET_STATUS),
    VELMO_HEADER_RESULT(E_NET_EXCEPTION),   VELMO_HEADER_RESULT(E_REQ_BUILD),
    VELMO_HEADER_RESULT(E_REQ_FAILED),      VELMO_HEADER_RESULT(E_REQ_EMPTY_REPLY),
    VELMO_HEADER_RESULT(E_REQ_BAD_REPLY),   VELMO_HEADER_RESULT(E_NO_USER_ID),
    VELMO_HEADER_RESULT(E_SERVER_M2),       VELMO_HEADER_RESULT(E_SERVER_M3),
    VELMO_HEADER_RESULT(E_SERVER_M5),       VELMO_HEADER_RESULT(E_SERVER_M6),
    VELMO_HEADER_RESULT(E_BAD_ARGS),        VELMO_HEADER_RESULT(E_OUT_OF_MEMORY),
    VELMO_HEADER_RESULT(E_STORE),           VELMO_HEADER_RESULT(E_FAIL),
};

#undef VELMO_HEADER_RESULT

TEST(ResultCodes, HeaderValuesAreTheDocumentedOnes) {
  ASSERT_EQ(std::size(kHeaderResults), std::size(kDocumentedResults));
  for (std::size_t i = 0; i < std::size(kDocumentedResults); ++i) {
    const auto& documented = kDocumentedResults[i];
    EXPECT_STREQ(kHeaderResults[i].name, documented.name);
    EXPECT_EQ(static_cast<uint32_t>(kHeaderResults[i].value), documented.value) << documented.name;
    EXPECT_LT(kHeaderResults[i].value, 0) << documented.name << " is a failure";
  }
}

TEST(ResultCodes, TheCatalogueNamesAndExplainsEachCode) {
  for (const auto& documented : kDocumentedResults) {
    const velmo::ResultInfo* info = velmo::FindResult(static_cast<int32_t>(documented.value));
    ASSERT_NE(info, nullptr) << documented.name;
    EXPECT_STREQ(info->name, documented.name);
    EXPECT_GT(std::string(info->meaning).size(), 10u) << documented.name;
  }
  const velmo::ResultInfo* success = velmo::FindResult(0);
  ASSERT_NE(success, nullptr);
  EXPECT_STREQ(success->name, "S_OK");
  EXPECT_EQ(velmo::FindResult(0x12345678), nullptr);

  // One entry per code and per name, or a lookup would hide one of them.
  std::set<int32_t> codes;
  std::set<std::string> names;
  for (const velmo::ResultInfo& info : velmo::kResultCatalogue) {
    EXPECT_TRUE(codes.insert(info.code).second) << info.name;
    EXPECT_TRUE(names.insert(info.name).second) << info.name;
  }
}

}  // namespace
