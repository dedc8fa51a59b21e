// What the library keeps for velmo --verbose, through the shared library and
// libvelmo_internal: each thread's last failure detail, seen by that thread
// alone, and the heads on the wire, handed only to an observer that was set.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/diagnostics/Diagnostics.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempProfile.h"
#include "tests/support/TransferFixture.h"

namespace {

using testsupport::Script;
using testsupport::ScriptedServer;
using transfertest::Fetch;
using transfertest::Fetched;
using transfertest::ScopedEnvironment;

struct WireRecord {
  velmo::WireDirection direction;
  std::string text;
};

std::mutex recordedMutex;
std::vector<WireRecord> recorded;

void Record(velmo::WireDirection direction, const char* text, std::size_t length) {
  std::lock_guard<std::mutex> guard(recordedMutex);
  recorded.push_back({direction, std::string(text, length)});
}

class Diagnostics : public ::testing::Test {
 protected:
  Diagnostics() { transfertest::UseAsProxy(env_, server_); }
  ~Diagnostics() override {
    velmo::SetWireObserver(nullptr);
    std::lock_guard<std::mutex> guard(recordedMutex);
    recorded.clear();
  }

  testsupport::TempProfile profile_;
  ScriptedServer server_;
  ScopedEnvironment env_;
};

TEST_F(Diagnostics, TheDetailOfAFailureStaysWithItsThread) {
  server_.Enqueue(Script().Send(Script::Head(200, 100) + "partial").Reset());
  std::string failingThreadDetail;
  int32_t failingResult = 0;
  std::thread failing([&] {
    const Fetched f = Fetch("diag.test/x");
    failingResult = f.result;
    failingThreadDetail = velmo::LastFailureDetail();
  });
  failing.join();
  EXPECT_EQ(failingResult, E_NET_EXCEPTION);
  EXPECT_EQ(failingThreadDetail.rfind("transfer failed: ", 0), 0u) << failingThreadDetail;
  EXPECT_EQ(velmo::LastFailureDetail(), "");

  // A success records nothing: a thread without a failure has no detail.
  server_.Enqueue(Script::Response(200, "fine"));
  std::string afterSuccess;
  std::thread succeeding([&] {
    EXPECT_EQ(Fetch("diag.test/y").result, 0);
    afterSuccess = velmo::LastFailureDetail();
  });
  succeeding.join();
  EXPECT_EQ(afterSuccess, "");
}

TEST_F(Diagnostics, TheWireGoesToAnObserverOnlyWhenOneIsSet) {
  server_.Enqueue(Script::Response(200, "quiet"));
  ASSERT_EQ(Fetch("diag.test/quiet").result, 0);
  {
    std::lock_guard<std::mutex> guard(recordedMutex);
    EXPECT_TRUE(recorded.empty());
  }

  velmo::SetWireObserver(&Record);
  server_.Enqueue(Script::Response(200, "traced"));
  const Fetched f = Fetch("diag.test/traced?a=1");
  ASSERT_EQ(f.result, 0);
  ASSERT_EQ(server_.Requests().size(), 2u);
  std::string sent;
  std::string received;
  {
    std::lock_guard<std::mutex> guard(recordedMutex);
    for (const WireRecord& r : recorded) {
      (r.direction == velmo::WireDirection::kSent ? sent : received) += r.text;
    }
  }
  // The head exactly as the server received it, and the response's head.
  EXPECT_EQ(sent, server_.Requests()[1]);
  EXPECT_EQ(received.rfind("HTTP/1.1 200 ", 0), 0u) << received;
  EXPECT_NE(received.find("\r\n\r\n"), std::string::npos) << received;
}

}  // namespace
