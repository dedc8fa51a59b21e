// What the WinINet backend of the HTTP client does beyond the contract
// (tests/contract/HttpRequestContract.cpp), under Wine against the scripted
// server: a closed request leaves no call of the backend's behind, and the
// unload lets go of what a request still closing holds.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/BackendWinInet.h"
#include "platform/http/HttpRequest.h"
#include "tests/contract/ContractPlatform.h"
#include "tests/support/ScriptedServer.h"

namespace velmo {
namespace {

using Clock = std::chrono::steady_clock;
using testsupport::Script;

struct Transfer {
  std::shared_ptr<InternetSession> session;
  std::shared_ptr<HttpConnection> connection;
  std::shared_ptr<HttpRequest> request;
};

Transfer Open(const testsupport::ScriptedServer& server) {
  Transfer transfer;
  transfer.session = OpenInternetSession("Norvane Browser 1.0", kInternetFlagDontCache);
  transfer.connection = transfer.session->GetHttpConnection(server.address(), server.port());
  transfer.request = transfer.connection->OpenGetRequest(
      "/content.asp", {"*/*"}, "HTTP/1.1", kInternetFlagReload | kInternetFlagDontCache);
  return transfer;
}

std::string ReadAll(HttpRequest& request) {
  std::string body;
  std::vector<char> buffer(4000);
  for (;;) {
    const uint32_t count = request.Read(buffer.data(), 4000);
    body.append(buffer.data(), count);
    if (count < 4000) return body;
  }
}

// WinINet releases a closed request's call with its last report on the
// handle (INTERNET_STATUS_HANDLE_CLOSING), which may come on its own thread
// a little after the Close.
TEST(HttpRequestWinInet, ClosedRequestsLeaveNothingBehind) {
  contract::UseNoProxy();
  testsupport::ScriptedServer server;
  server.SetDefault(Script::Response(200, std::string(8001, 'b')));
  const size_t before = wininetbackend::OutstandingCalls();
  for (int i = 0; i < 20; ++i) {
    Transfer transfer = Open(server);
    transfer.request->Send();
    EXPECT_EQ(ReadAll(*transfer.request).size(), 8001u);
  }
  {
    Transfer unsent = Open(server);  // opened, never sent
  }
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (wininetbackend::OutstandingCalls() > before && Clock::now() < deadline) {
    std::this_thread::yield();
  }
  EXPECT_EQ(wininetbackend::OutstandingCalls(), before);
}

// At unload, a request whose close waits for its pending read's completion
// (the body stalls) lets go of its connection and session there and then:
// the completion that would have let them go never reaches the library once
// its callback is taken off. Each test runs in a process of its own, so the
// unload's mark stays in this one.
TEST(HttpRequestWinInet, UnloadReleasesTheSessionOfARequestStillClosing) {
  contract::UseNoProxy();
  testsupport::ScriptedServer server;
  server.SetDefault(Script().Send(Script::Head(200, 100000) + "first bytes").Stall());
  const size_t before = wininetbackend::LiveSessions();
  {
    Transfer transfer = Open(server);
    transfer.request->Send();
    transfer.request->Close();  // reads what has come; the next read stays pending
  }
  ASSERT_EQ(wininetbackend::LiveSessions(), before + 1) << "kept for the read's completion";
  PrepareHttpForUnload();
  EXPECT_EQ(wininetbackend::LiveSessions(), before);
}

}  // namespace
}  // namespace velmo
