// Every exported C function, through the shared library, with the global
// operator new failing on its n-th allocation, for each n until the call runs
// through without reaching it: no exception reaches the caller, the result is
// success, E_OUT_OF_MEMORY or E_FAIL, and nothing is left half done. The test
// program replaces operator new, which the library and libnvutils share.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "tests/support/DevServerProcess.h"
#include "tests/support/ExchangeFixture.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempProfile.h"
#include "tests/support/TransferFixture.h"
#include "velmo/VelmoBrowser.h"

namespace {
// Only the test's own thread counts: the scripted server's threads and a
// transfer in the background allocate as they please.
thread_local long t_allocationsBeforeFailure = -1;  // -1: none fails
thread_local bool t_failed = false;
}  // namespace

void* operator new(size_t size) {
  if (t_allocationsBeforeFailure >= 0 && t_allocationsBeforeFailure-- == 0) {
    t_failed = true;
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(size != 0 ? size : 1)) return p;
  throw std::bad_alloc();
}
// The library's nothrow allocations fail the same way; a sanitizer's
// runtime would otherwise serve them with its own.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
// Not inlined: the compiler would take free() at a delete for a mismatch.
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, size_t) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}

namespace {

using exchangetest::StoredCounter;
using exchangetest::StoredUserId;
using testsupport::Script;

constexpr long kMaxAllocations = 20000;  // far more than any call makes

// One exported function. `call` runs it with arguments prepared beforehand,
// so that every allocation counted is the library's; `check` runs after
// each call, with allocations working again.
struct Row {
  const char* function;
  std::function<void()> prepare;
  std::function<int32_t()> call;
  std::function<void(int32_t result)> check;
  // Results beside E_OUT_OF_MEMORY and E_FAIL that the function's contract
  // gives for a failed step, whatever its cause.
  std::vector<int32_t> stepFailures = {};
};

// The request functions report a request address that cannot be built, and
// a reply that cannot be decoded, with their own codes.
const std::vector<int32_t> kCodecFailures = {E_REQ_BUILD, E_REQ_BAD_REPLY};

class ExportsOutOfMemory : public ::testing::Test {
 protected:
  ExportsOutOfMemory() {
    devServer_.UseAsProxy();
    reply_.result = VelmoBrowserSendUserRegistration(payload(), kPayloadSize, &reply_.payload,
                                                     &reply_.length, &reply_.status);
  }

  const unsigned char* payload() const { return reinterpret_cast<const unsigned char*>(kPayload); }
  void FreeReply() {
    ::operator delete(reply_.payload);
    reply_.payload = nullptr;
  }

  static constexpr const char kPayload[] = "out of memory";
  static constexpr uint32_t kPayloadSize = sizeof kPayload - 1;

  testsupport::TempProfile profile_;
  testsupport::DevServerProcess devServer_;
  struct {
    int32_t result = 0;
    unsigned char* payload = nullptr;
    uint32_t length = 0;
    uint32_t status = 0;
  } reply_;
};

TEST_F(ExportsOutOfMemory, EveryFunctionReportsAFailedAllocation) {
  ASSERT_EQ(reply_.result, 0) << "registration with velmo-devserver";
  FreeReply();
  const int64_t userId = StoredUserId();
  ASSERT_GT(userId, 0);

  // The request functions' outs: on a failure no payload is handed out (the
  // length is 0, or untouched when the call failed before its outs were
  // reset), and the stored id stays sound (the identity reset is for damage
  // only).
  constexpr uint32_t kUntouched = 0xDEADBEEF;
  int64_t idBefore = 0;
  auto prepareRequest = [&] {
    reply_.length = kUntouched;
    idBefore = StoredUserId();
  };
  auto checkRequest = [&](const char* function, bool keepsId) {
    return [&, function, keepsId](int32_t result) {
      if (result != 0) {
        EXPECT_EQ(reply_.payload, nullptr) << function;
        EXPECT_TRUE(reply_.length == 0 || reply_.length == kUntouched) << function;
      }
      FreeReply();
      EXPECT_GT(StoredUserId(), 0) << function;
      if (keepsId) {
        EXPECT_EQ(StoredUserId(), idBefore) << function;
      }
    };
  };
  auto request = [&](exchangetest::RequestFunction send) {
    return [&, send] {
      return send(payload(), kPayloadSize, &reply_.payload, &reply_.length, &reply_.status);
    };
  };

  uint32_t outId = 0;
  uint32_t counter = 0;
  transfertest::Fetched fetched;
  testsupport::ScriptedServer stallingServer;
  stallingServer.SetDefault(Script().Stall());
  std::unique_ptr<transfertest::BackgroundFetch> stalled;
  size_t stalls = 0;

  const Row rows[] = {
      {"VelmoBrowserGetUserId", [&] { outId = 7; },
       [&] { return VelmoBrowserGetUserId(&outId); },
       [&](int32_t result) {
         EXPECT_EQ(outId, result == 0 ? static_cast<uint32_t>(userId) : 7u);
       }},
      {"VelmoBrowserSetUserId", nullptr,
       [&] { return VelmoBrowserSetUserId(static_cast<uint32_t>(userId)); },
       [&](int32_t) { EXPECT_EQ(StoredUserId(), userId); }},
      {"VelmoBrowserSetUserCount", [&] { counter = static_cast<uint32_t>(StoredCounter()); },
       [&] { return VelmoBrowserSetUserCount(counter); },
       [&](int32_t) { EXPECT_EQ(StoredCounter(), counter); }},
      {"VelmoBrowserGetFileFromNet", nullptr,
       [&] {
         return VelmoBrowserGetFileFromNet("web.example/help.asp", &fetched.body, &fetched.length,
                                           &fetched.status);
       },
       [&](int32_t result) {
         if (result == 0) {
           EXPECT_EQ(fetched.status, 200u);
         } else {
           EXPECT_EQ(fetched.body, nullptr);
         }
         ::operator delete(fetched.body);
         fetched.body = nullptr;
         // No record is left registered under the thread.
         EXPECT_EQ(VelmoBrowserCloseSession(transfertest::CurrentThreadId(), nullptr), E_FAIL);
       }},
      {"VelmoBrowserCloseSession",
       [&] {
         setenv("http_proxy", stallingServer.Url().c_str(), 1);
         stalled = std::make_unique<transfertest::BackgroundFetch>("stall.example/x");
         ASSERT_TRUE(stallingServer.WaitForStalls(++stalls, std::chrono::seconds(20)));
       },
       [&] { return VelmoBrowserCloseSession(stalled->threadId(), nullptr); },
       [&](int32_t result) {
         if (result != 0) {
           EXPECT_EQ(VelmoBrowserCloseSession(stalled->threadId(), nullptr), 0);
         }
         const transfertest::Fetched cancelled = stalled->Join();
         EXPECT_EQ(cancelled.result, E_NET_EXCEPTION);
         EXPECT_EQ(cancelled.status, 12017u);
         stalled.reset();
         devServer_.UseAsProxy();
       }},
      {"VelmoBrowserSendUserRegistration", prepareRequest, request(VelmoBrowserSendUserRegistration),
       checkRequest("VelmoBrowserSendUserRegistration", false), kCodecFailures},
      {"VelmoBrowserSendUserStatistics", prepareRequest, request(VelmoBrowserSendUserStatistics),
       checkRequest("VelmoBrowserSendUserStatistics", true), kCodecFailures},
      {"VelmoBrowserGuessUserServers", prepareRequest, request(VelmoBrowserGuessUserServers),
       checkRequest("VelmoBrowserGuessUserServers", true), kCodecFailures},
  };

  for (const Row& row : rows) {
    bool ranThrough = false;
    for (long n = 0; n < kMaxAllocations && !ranThrough; ++n) {
      if (row.prepare) row.prepare();
      int32_t result = 0;
      bool escaped = false;
      t_failed = false;
      t_allocationsBeforeFailure = n;
      try {
        result = row.call();
      } catch (...) {
        escaped = true;
      }
      t_allocationsBeforeFailure = -1;
      ranThrough = !t_failed;
      EXPECT_FALSE(escaped) << row.function << ": an exception escaped at allocation " << n;
      if (ranThrough) {
        EXPECT_EQ(result, 0) << row.function << " with every allocation working";
      } else {
        const bool stepFailure = std::find(row.stepFailures.begin(), row.stepFailures.end(),
                                           result) != row.stepFailures.end();
        EXPECT_TRUE(result == 0 || result == E_OUT_OF_MEMORY || result == E_FAIL || stepFailure)
            << row.function << " failing allocation " << n << ": 0x" << std::hex << result;
      }
      row.check(result);
      if (HasFailure()) return;  // one report per fault, not one per allocation
    }
    EXPECT_TRUE(ranThrough) << row.function;
  }
}

}  // namespace
