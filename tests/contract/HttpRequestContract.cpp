// The contract of the HTTP client (platform/http/HttpRequest.h), held by
// whichever backend the program links (libcurl on Linux, WinINet on Windows),
// against the scripted server of tests/support on a free loopback port:
// bodies whole in every read size, statuses and headers, the platform's error
// numbers, timeouts, and closes from other threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/HttpRequest.h"
#include "platform/http/InternetException.h"
#include "platform/wininet/WinInetErrors.h"
#include "tests/contract/ContractPlatform.h"
#include "tests/support/Environment.h"
#include "tests/support/ScriptedServer.h"

namespace velmo {
namespace {

using testsupport::Script;
using testsupport::ScriptedServer;

constexpr char kUserAgent[] = "Norvane Browser 1.0";
constexpr uint32_t kRequestFlags = kInternetFlagReload | kInternetFlagDontCache;

// The body of size N: the first N bytes of "0\n1\n2\n...".
std::string CountingBody(size_t size) {
  std::string body;
  body.reserve(size + 16);
  for (unsigned n = 0; body.size() < size; ++n) body += std::to_string(n) + '\n';
  body.resize(size);
  return body;
}

struct Transfer {
  std::shared_ptr<InternetSession> session;
  std::shared_ptr<HttpConnection> connection;
  std::shared_ptr<HttpRequest> request;
};

std::string ReadAll(HttpRequest& request, uint32_t readSize) {
  std::string body;
  std::vector<char> buffer(readSize);
  for (;;) {
    const uint32_t count = request.Read(buffer.data(), readSize);
    body.append(buffer.data(), count);
    if (count < readSize) return body;
  }
}

uint32_t ErrorOf(const std::function<void()>& step) {
  try {
    step();
  } catch (const InternetException& e) {
    return e.error();
  }
  return 0;
}

class HttpRequestContract : public ::testing::Test {
 protected:
  void SetUp() override { contract::UseNoProxy(); }

  // A GET of `object` on `server` (this test's by default), opened and not
  // sent.
  Transfer Open(const std::string& object, const ScriptedServer* on = nullptr) {
    const ScriptedServer& target = on != nullptr ? *on : server;
    Transfer transfer;
    transfer.session = OpenInternetSession(kUserAgent, kInternetFlagDontCache);
    transfer.connection = transfer.session->GetHttpConnection(target.address(), target.port());
    transfer.request =
        transfer.connection->OpenGetRequest(object, {"*/*"}, "HTTP/1.1", kRequestFlags);
    return transfer;
  }

  contract::FreshUser user;  // the process cookie jar's store
  ScriptedServer server;
};

// Every body size around the 4000-byte reads of the transfer and the 64 KiB
// network chunks of the backends, read whole in reads of each size.
TEST_F(HttpRequestContract, BodiesArriveWholeInEveryReadSize) {
  const size_t sizes[] = {0, 1, 3999, 4000, 4001, 8001, 65536};
  const uint32_t readSizes[] = {1, 4000, 65536, 100000};
  for (const size_t size : sizes) {
    const std::string expected = CountingBody(size);
    for (const uint32_t readSize : readSizes) {
      if (readSize == 1 && size > 8001) continue;  // a read per byte: slow under Wine
      SCOPED_TRACE("body of " + std::to_string(size) + " bytes, reads of " +
                   std::to_string(readSize));
      server.Enqueue(Script::Response(200, expected));
      Transfer transfer = Open("/content.asp?itemId='body'");
      EXPECT_TRUE(transfer.request->Send());
      uint32_t status = 0;
      ASSERT_TRUE(transfer.request->QueryInfoStatusCode(&status));
      EXPECT_EQ(status, 200u);
      uint64_t announced = 0;
      ASSERT_TRUE(transfer.request->QueryInfoContentLength(&announced));
      EXPECT_EQ(announced, size);
      const std::string body = ReadAll(*transfer.request, readSize);
      EXPECT_EQ(body.size(), size);
      EXPECT_TRUE(body == expected);
      char spare;
      EXPECT_EQ(transfer.request->Read(&spare, 1), 0u) << "the body has ended";
      transfer.request->Close();
    }
  }
}

TEST_F(HttpRequestContract, LargeBodyArrivesWhole) {
  constexpr size_t kSize = 32 * 1024 * 1024;
  const std::string expected = CountingBody(kSize);
  server.Enqueue(Script::Response(200, expected));
  Transfer transfer = Open("/large");
  transfer.request->Send();
  const std::string body = ReadAll(*transfer.request, 4000);
  EXPECT_EQ(body.size(), kSize);
  EXPECT_TRUE(body == expected);
}

TEST_F(HttpRequestContract, StatusAndHeadersOfAMissingPage) {
  server.Enqueue(Script::Response(404, "no such page", {"X-Served-By: scripted"}));
  Transfer transfer = Open("/no-such-page.asp?x=1");
  uint32_t status = 0;
  EXPECT_FALSE(transfer.request->QueryInfoStatusCode(&status)) << "nothing is known before Send";
  transfer.request->Send();
  ASSERT_TRUE(transfer.request->QueryInfoStatusCode(&status));
  EXPECT_EQ(status, 404u);
  std::string value;
  EXPECT_FALSE(transfer.request->QueryInfoHeader("X-No-Such-Header", &value));
  ASSERT_TRUE(transfer.request->QueryInfoHeader("x-served-by", &value)) << "any case";
  EXPECT_EQ(value, "scripted");
  ASSERT_TRUE(transfer.request->QueryInfoHeader("content-length", &value));
  uint64_t length = 0;
  ASSERT_TRUE(transfer.request->QueryInfoContentLength(&length));
  EXPECT_EQ(std::to_string(length), value);
  EXPECT_EQ(ReadAll(*transfer.request, 4000), "no such page");
}

TEST_F(HttpRequestContract, RefusedConnectionGivesWinInetsNumber) {
  uint16_t closed = 0;
  {
    ScriptedServer gone;
    closed = gone.port();
  }
  auto session = OpenInternetSession(kUserAgent, kInternetFlagDontCache);
  auto connection = session->GetHttpConnection(server.address(), closed);
  auto request = connection->OpenGetRequest("/", {"*/*"}, "HTTP/1.1", kRequestFlags);
  EXPECT_EQ(ErrorOf([&] { request->Send(); }), kErrorInternetCannotConnect);
}

TEST_F(HttpRequestContract, BadArgumentsGiveTheirNumbers) {
  auto session = OpenInternetSession(kUserAgent, 0);
  EXPECT_EQ(ErrorOf([&] { session->GetHttpConnection("a host", 80); }),
            kErrorInternetNameNotResolved);
  EXPECT_EQ(ErrorOf([&] { session->GetHttpConnection("user@host", 80); }),
            kErrorInternetNameNotResolved);
  auto connection = session->GetHttpConnection(server.address(), server.port());
  EXPECT_EQ(ErrorOf([&] { connection->OpenGetRequest("no-slash", {"*/*"}, "HTTP/1.1", 0); }),
            kErrorInternetInvalidUrl);
  auto request = connection->OpenGetRequest("/", {"*/*"}, "HTTP/1.1", 0);
  EXPECT_EQ(ErrorOf([&] { request->AddRequestHeader("X-Split", "a\r\nInjected: 1"); }),
            kErrorInternetInternalError);
  char byte;
  EXPECT_EQ(ErrorOf([&] { request->Read(&byte, 1); }), kErrorInternetInternalError)
      << "a read before Send";
  EXPECT_TRUE(server.Requests().empty()) << "nothing was sent";
}

TEST_F(HttpRequestContract, ReceiveTimeoutEndsAStalledBody) {
  server.Enqueue(Script().Send(Script::Head(200, 100) + "first bytes").Stall());
  testsupport::SetEnvironment("VELMO_RECEIVE_TIMEOUT_MS", "300");
  Transfer transfer = Open("/stalled");
  testsupport::UnsetEnvironment("VELMO_RECEIVE_TIMEOUT_MS");
  transfer.request->Send();
  char buffer[100];
  EXPECT_EQ(ErrorOf([&] { transfer.request->Read(buffer, sizeof buffer); }), kErrorInternetTimeout);
}

// A body that the server holds back for 20 s, its read closed from another
// thread by the request's, the connection's or the session's Close. A read
// that the Close did not end would end when the server gives up, short of
// the body, with another number.
TEST_F(HttpRequestContract, CloseFromAnotherThreadEndsAStalledRead) {
  const char* const closers[] = {"request", "connection", "session"};
  for (const char* closer : closers) {
    SCOPED_TRACE(std::string("closed by the ") + closer);
    server.Enqueue(Script().Send(Script::Head(200, 100) + "first").Delay(20000).Close());
    Transfer transfer = Open("/held");
    transfer.request->Send();
    uint32_t status = 0;
    ASSERT_TRUE(transfer.request->QueryInfoStatusCode(&status));
    EXPECT_EQ(status, 200u);

    std::atomic<bool> reading{false};
    std::thread canceller([&] {
      while (!reading) std::this_thread::yield();
      std::this_thread::sleep_for(std::chrono::milliseconds(500));  // into the held body
      if (closer == closers[0]) transfer.request->Close();
      if (closer == closers[1]) transfer.connection->Close();
      if (closer == closers[2]) transfer.session->Close();
    });
    char buffer[4000];
    reading = true;
    const uint32_t error = ErrorOf([&] { transfer.request->Read(buffer, sizeof buffer); });
    canceller.join();
    EXPECT_EQ(error, kErrorInternetOperationCancelled);
    // Closed is closed: every later operation says so, and Close again is harmless.
    EXPECT_EQ(ErrorOf([&] { transfer.request->Read(buffer, 1); }),
              kErrorInternetOperationCancelled);
    EXPECT_EQ(ErrorOf([&] { transfer.request->QueryInfoStatusCode(&status); }),
              kErrorInternetOperationCancelled);
    transfer.request->Close();
    transfer.connection->Close();
    transfer.session->Close();
  }
}

TEST_F(HttpRequestContract, ClosedObjectsOpenNothing) {
  auto session = OpenInternetSession(kUserAgent, 0);
  auto connection = session->GetHttpConnection(server.address(), server.port());
  connection->Close();
  EXPECT_EQ(ErrorOf([&] { connection->OpenGetRequest("/", {"*/*"}, "HTTP/1.1", 0); }),
            kErrorInternetOperationCancelled);
  session->Close();
  EXPECT_EQ(ErrorOf([&] { session->GetHttpConnection(server.address(), server.port()); }),
            kErrorInternetOperationCancelled);
}

// Eight threads transfer large, small and slow bodies, each kind from a
// server of its own, while another closes their requests at random moments:
// every transfer ends, whole or cancelled.
TEST_F(HttpRequestContract, CancelStormEndsEveryTransfer) {
  constexpr int kThreads = 8;
  constexpr int kTransfersEach = 6;
  struct Kind {
    std::string body;
    ScriptedServer server;
  };
  Kind kinds[3];
  kinds[0].body = CountingBody(32 * 1024 * 1024);
  kinds[1].body = CountingBody(8001);
  kinds[2].body = "done\n";
  kinds[0].server.SetDefault(Script::Response(200, kinds[0].body));
  kinds[1].server.SetDefault(Script::Response(200, kinds[1].body));
  kinds[2].server.SetDefault(Script().Send(Script::Head(200, 5)).Delay(300).Send(kinds[2].body));

  std::mutex mutex;
  std::shared_ptr<HttpRequest> current[kThreads];
  std::atomic<int> running{kThreads};
  std::atomic<int> whole{0}, cancelled{0}, other{0};

  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < kTransfersEach; ++i) {
        const Kind& kind = kinds[(t + i) % 3];
        try {
          Transfer transfer = Open("/storm", &kind.server);
          {
            std::lock_guard<std::mutex> lock(mutex);
            current[t] = transfer.request;
          }
          transfer.request->Send();
          uint32_t status = 0;
          transfer.request->QueryInfoStatusCode(&status);
          const std::string body = ReadAll(*transfer.request, 4000);
          (status == 200 && body == kind.body ? whole : other)++;
        } catch (const InternetException& e) {
          (e.error() == kErrorInternetOperationCancelled ? cancelled : other)++;
        }
        std::lock_guard<std::mutex> lock(mutex);
        current[t].reset();
      }
      --running;
    });
  }
  std::thread canceller([&] {
    std::mt19937 random(12017);
    while (running > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(random() % 40));
      std::shared_ptr<HttpRequest> victim;
      {
        std::lock_guard<std::mutex> lock(mutex);
        victim = current[random() % kThreads];
      }
      if (victim) victim->Close();
    }
  });
  for (auto& worker : workers) worker.join();
  canceller.join();
  EXPECT_EQ(whole + cancelled + other, kThreads * kTransfersEach);
  EXPECT_EQ(other, 0) << "a transfer ended neither whole nor cancelled";
  EXPECT_GT(cancelled, 0);
}

}  // namespace
}  // namespace velmo
