// A download into the content cache whose HTTP client gives no result at one
// step (a null object, or false): on the HTTP fake, each such step fails the
// download with its result, and leaves the caller's buffer and the cache
// folder as they were.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/cache/CacheDownload.h"
#include "platform/http/HttpRequestFake.h"
#include "tests/support/TempProfile.h"
#include "velmo/VelmoBrowser.h"

namespace {

using fake::HttpFailure;
using fake::HttpStep;

struct StepCase {
  const char* name;
  HttpStep step;
  int32_t result;
};

const StepCase kStepCases[] = {
    {"NoSession", HttpStep::kOpenSession, INET_E_DOWNLOAD_FAILURE},
    {"NoConnection", HttpStep::kGetConnection, INET_E_CANNOT_CONNECT},
    {"NoRequest", HttpStep::kOpenRequest, INET_E_DOWNLOAD_FAILURE},
    {"RefusedSend", HttpStep::kSend, INET_E_DOWNLOAD_FAILURE},
    {"NoStatus", HttpStep::kQueryStatus, INET_E_DOWNLOAD_FAILURE},
};

class CacheFailure : public ::testing::TestWithParam<StepCase> {};

TEST_P(CacheFailure, FailsTheDownloadAndKeepsEverything) {
  testsupport::TempProfile profile;
  fake::HttpScript script;
  script.step = GetParam().step;
  script.failure = HttpFailure::kNoResult;
  script.body = "content that must not be cached";
  fake::SetHttpScript(script);

  char fileName[4096] = "untouched";
  EXPECT_EQ(velmo::URLDownloadToCacheFile("http://www.site.example/item.txt", fileName,
                                          sizeof fileName, "cache failure test"),
            GetParam().result);
  EXPECT_STREQ(fileName, "untouched");
  EXPECT_EQ(testsupport::NamesIn(velmo::ContentCacheFolder()), std::set<std::string>());
}

INSTANTIATE_TEST_SUITE_P(EachStep, CacheFailure, ::testing::ValuesIn(kStepCases),
                         [](const ::testing::TestParamInfo<StepCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
