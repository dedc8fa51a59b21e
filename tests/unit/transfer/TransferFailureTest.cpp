// Each step of VelmoBrowserGetFileFromNet failing on the HTTP fake, in the
// two ways the HTTP client may report it: no result (a null object or
// false), which gives the step's own result code, and a network failure,
// which gives E_NET_EXCEPTION with the WinINet number in the status. Either
// way no body comes back, the transfer's record is gone, and every network
// object it made was closed once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "platform/http/HttpRequestFake.h"
#include "velmo/VelmoBrowser.h"

namespace {

using fake::HttpFailure;
using fake::HttpStep;

struct StepCase {
  const char* name;
  HttpStep step;
  HttpFailure failure;
  uint32_t networkError;
  int32_t result;
  uint32_t status;
  size_t objectsMade;  // session, connection, request: those made before the failing step
};

const StepCase kStepCases[] = {
    {"NoSession", HttpStep::kOpenSession, HttpFailure::kNoResult, 0, E_OUT_OF_MEMORY, 0, 0},
    {"NoConnection", HttpStep::kGetConnection, HttpFailure::kNoResult, 0, E_NET_CONNECT, 0, 1},
    {"NoRequest", HttpStep::kOpenRequest, HttpFailure::kNoResult, 0, E_NET_OPEN_REQUEST, 0, 2},
    {"RefusedSend", HttpStep::kSend, HttpFailure::kNoResult, 0, E_NET_SEND, 0, 3},
    {"NoStatus", HttpStep::kQueryStatus, HttpFailure::kNoResult, 0, E_NET_STATUS, 0, 3},
    {"SessionNetworkError", HttpStep::kOpenSession, HttpFailure::kNetworkError, 12004,
     E_NET_EXCEPTION, 12004, 0},
    {"ConnectionNetworkError", HttpStep::kGetConnection, HttpFailure::kNetworkError, 12007,
     E_NET_EXCEPTION, 12007, 1},
    {"RequestNetworkError", HttpStep::kOpenRequest, HttpFailure::kNetworkError, 12005,
     E_NET_EXCEPTION, 12005, 2},
    {"SendNetworkError", HttpStep::kSend, HttpFailure::kNetworkError, 12029, E_NET_EXCEPTION,
     12029, 3},
    {"StatusNetworkError", HttpStep::kQueryStatus, HttpFailure::kNetworkError, 12152,
     E_NET_EXCEPTION, 12152, 3},
    // The number replaces the status read before it.
    {"ReadNetworkError", HttpStep::kRead, HttpFailure::kNetworkError, 12002, E_NET_EXCEPTION,
     12002, 3},
    // An aborted or reset connection is reported as a cancelled operation.
    {"SendAborted", HttpStep::kSend, HttpFailure::kNetworkError, 12030, E_NET_EXCEPTION, 12017, 3},
    {"ReadReset", HttpStep::kRead, HttpFailure::kNetworkError, 12031, E_NET_EXCEPTION, 12017, 3},
};

class TransferFailure : public ::testing::TestWithParam<StepCase> {};

TEST_P(TransferFailure, GivesTheStepsResultAndClosesWhatItMade) {
  const StepCase& c = GetParam();
  fake::HttpScript script;
  script.step = c.step;
  script.failure = c.failure;
  script.networkError = c.networkError;
  script.body = "a body that must not come back";
  fake::SetHttpScript(script);

  unsigned char* body = reinterpret_cast<unsigned char*>(1);
  uint32_t length = 7;
  uint32_t status = 7;
  EXPECT_EQ(VelmoBrowserGetFileFromNet("app.test/path?q=1", &body, &length, &status), c.result);
  EXPECT_EQ(status, c.status);
  EXPECT_EQ(body, nullptr);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(fake::HttpCloseCounts(), std::vector<int>(c.objectsMade, 1));
  EXPECT_EQ(VelmoBrowserCloseSession(static_cast<uint32_t>(gettid()), nullptr), E_FAIL)
      << "the transfer's record is still registered";
}

INSTANTIATE_TEST_SUITE_P(EachStep, TransferFailure, ::testing::ValuesIn(kStepCases),
                         [](const ::testing::TestParamInfo<StepCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
