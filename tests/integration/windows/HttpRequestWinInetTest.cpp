// The HTTP client on WinINet, run under Wine against the Linux velmo-devserver
// of the CTest fixture (tests/support/windows/devserver-fixture.sh), which
// shares the host's loopback network: GETs whole and in every read size,
// statuses, WinINet's own error numbers, and closes from other threads.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/BackendWinInet.h"
#include "platform/http/HttpRequest.h"
#include "platform/http/InternetException.h"
#include "platform/wininet/WinInetErrors.h"
#include "tests/support/windows/DevServerFixture.h"

namespace velmo {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kUserAgent[] = "Norvane Browser 1.0";
constexpr uint32_t kRequestFlags = kInternetFlagReload | kInternetFlagDontCache;

// The requests go to the fixture's server directly: Wine's WinINet takes a
// proxy from http_proxy when the prefix's registry has none, and a proxy of
// the machine's would not reach its loopback.
const testsupport::DevServerAddress& Server() {
  static const bool direct = [] {
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY"}) {
      _putenv_s(name, "");  // an empty value removes the variable
    }
    return true;
  }();
  (void)direct;
  return testsupport::FixtureDevServer();
}

// The body of size N that the fixture serves: the first N bytes of
// "0\n1\n2\n...".
std::string ExpectedBody(size_t size) {
  std::string body;
  body.reserve(size + 16);
  for (unsigned n = 0; body.size() < size; ++n) body += std::to_string(n) + '\n';
  body.resize(size);
  return body;
}

std::string ContentObject(size_t size) {
  return "/content.asp?itemId='body-" + std::to_string(size) + ".txt'";
}

struct Transfer {
  std::shared_ptr<InternetSession> session;
  std::shared_ptr<HttpConnection> connection;
  std::shared_ptr<HttpRequest> request;
};

// A GET of `object` on the fixture's server, opened and not sent.
Transfer Open(const std::string& object, uint16_t port = 0) {
  Transfer transfer;
  transfer.session = OpenInternetSession(kUserAgent, kInternetFlagDontCache);
  transfer.connection =
      transfer.session->GetHttpConnection(Server().host, port != 0 ? port : Server().port);
  transfer.request = transfer.connection->OpenGetRequest(object, {"*/*"}, "HTTP/1.1", kRequestFlags);
  return transfer;
}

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

// A loopback port that nothing listens on: bound to get a free one, then
// closed again.
uint16_t ClosedPort() {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("WSAStartup failed");
  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  if (s == INVALID_SOCKET || bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("no free loopback port");
  }
  closesocket(s);
  WSACleanup();
  return ntohs(address.sin_port);
}

// Every body size around the 4000-byte reads of the transfer, and the
// 64 KiB network chunks of the backend, read whole in reads of each size.
TEST(HttpRequestWinInetTest, BodiesArriveWholeInEveryReadSize) {
  const size_t sizes[] = {0, 1, 3999, 4000, 4001, 8001, 65536};
  const uint32_t readSizes[] = {1, 4000, 65536, 100000};
  for (const size_t size : sizes) {
    const std::string expected = ExpectedBody(size);
    for (const uint32_t readSize : readSizes) {
      if (readSize == 1 && size > 8001) continue;  // a read per byte: slow under Wine
      SCOPED_TRACE("body of " + std::to_string(size) + " bytes, reads of " +
                   std::to_string(readSize));
      Transfer transfer = Open(ContentObject(size));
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

// WinINet releases a closed request's call with its last report on the
// handle (INTERNET_STATUS_HANDLE_CLOSING), which may come on its own thread
// a little after the Close.
TEST(HttpRequestWinInetTest, ClosedRequestsLeaveNothingBehind) {
  const size_t before = wininetbackend::OutstandingCalls();
  for (int i = 0; i < 20; ++i) {
    Transfer transfer = Open(ContentObject(8001));
    transfer.request->Send();
    EXPECT_EQ(ReadAll(*transfer.request, 4000).size(), 8001u);
  }
  {
    Transfer unsent = Open(ContentObject(1));  // opened, never sent
  }
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (wininetbackend::OutstandingCalls() > before && Clock::now() < deadline) {
    std::this_thread::yield();
  }
  EXPECT_EQ(wininetbackend::OutstandingCalls(), before);
}

TEST(HttpRequestWinInetTest, LargeBodyArrivesWhole) {
  constexpr size_t kSize = 32 * 1024 * 1024;
  Transfer transfer = Open(ContentObject(kSize));
  const auto start = Clock::now();
  transfer.request->Send();
  const std::string body = ReadAll(*transfer.request, 4000);
  const auto elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_EQ(body.size(), kSize);
  EXPECT_TRUE(body == ExpectedBody(kSize));
  std::printf("32 MiB in reads of 4000 bytes: %.2f s\n", elapsed);
}

TEST(HttpRequestWinInetTest, StatusAndHeadersOfAMissingPage) {
  Transfer transfer = Open("/no-such-page.asp?x=1");
  uint32_t status = 0;
  EXPECT_FALSE(transfer.request->QueryInfoStatusCode(&status)) << "nothing is known before Send";
  transfer.request->Send();
  ASSERT_TRUE(transfer.request->QueryInfoStatusCode(&status));
  EXPECT_EQ(status, 404u);
  std::string value;
  EXPECT_FALSE(transfer.request->QueryInfoHeader("X-No-Such-Header", &value));
  ASSERT_TRUE(transfer.request->QueryInfoHeader("content-length", &value));
  uint64_t length = 0;
  ASSERT_TRUE(transfer.request->QueryInfoContentLength(&length));
  EXPECT_EQ(std::to_string(length), value);
  EXPECT_EQ(ReadAll(*transfer.request, 4000).size(), length);
}

TEST(HttpRequestWinInetTest, RefusedConnectionGivesWinInetsNumber) {
  Transfer transfer = Open("/", ClosedPort());
  EXPECT_EQ(ErrorOf([&] { transfer.request->Send(); }), kErrorInternetCannotConnect);
}

TEST(HttpRequestWinInetTest, BadArgumentsGiveTheirNumbers) {
  auto session = OpenInternetSession(kUserAgent, 0);
  EXPECT_EQ(ErrorOf([&] { session->GetHttpConnection("a host", 80); }),
            kErrorInternetNameNotResolved);
  EXPECT_EQ(ErrorOf([&] { session->GetHttpConnection("user@host", 80); }),
            kErrorInternetNameNotResolved);
  auto connection = session->GetHttpConnection(Server().host, Server().port);
  EXPECT_EQ(ErrorOf([&] { connection->OpenGetRequest("no-slash", {"*/*"}, "HTTP/1.1", 0); }),
            kErrorInternetInvalidUrl);
  auto request = connection->OpenGetRequest("/", {"*/*"}, "HTTP/1.1", 0);
  EXPECT_EQ(ErrorOf([&] { request->AddRequestHeader("X-Split", "a\r\nInjected: 1"); }),
            kErrorInternetInternalError);
  char byte;
  EXPECT_EQ(ErrorOf([&] { request->Read(&byte, 1); }), kErrorInternetInternalError)
      << "a read before Send";
}

TEST(HttpRequestWinInetTest, ReceiveTimeoutEndsAStalledBody) {
  _putenv_s("VELMO_RECEIVE_TIMEOUT_MS", "300");
  Transfer transfer = Open("/slow.asp?ms=20000");
  _putenv_s("VELMO_RECEIVE_TIMEOUT_MS", "");
  transfer.request->Send();
  char byte;
  const auto start = Clock::now();
  EXPECT_EQ(ErrorOf([&] { transfer.request->Read(&byte, 1); }), kErrorInternetTimeout);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
}

// A body that the server holds back, its read closed from another thread
// 500 ms in by the request's, the connection's or the session's Close.
TEST(HttpRequestWinInetTest, CloseFromAnotherThreadEndsAStalledRead) {
  const char* const closers[] = {"request", "connection", "session"};
  for (const char* closer : closers) {
    SCOPED_TRACE(std::string("closed by the ") + closer);
    Transfer transfer = Open("/slow.asp?ms=20000");
    transfer.request->Send();
    uint32_t status = 0;
    ASSERT_TRUE(transfer.request->QueryInfoStatusCode(&status));
    EXPECT_EQ(status, 200u);

    std::atomic<bool> reading{false};
    Clock::time_point closed, closeReturned;
    std::thread canceller([&] {
      while (!reading) std::this_thread::yield();
      std::this_thread::sleep_for(std::chrono::milliseconds(500));  // into the stalled body
      closed = Clock::now();
      if (closer == closers[0]) transfer.request->Close();
      if (closer == closers[1]) transfer.connection->Close();
      if (closer == closers[2]) transfer.session->Close();
      closeReturned = Clock::now();
    });
    char buffer[4000];
    reading = true;
    const uint32_t error = ErrorOf([&] { transfer.request->Read(buffer, sizeof buffer); });
    const auto ended = Clock::now();
    canceller.join();
    EXPECT_EQ(error, kErrorInternetOperationCancelled);
    using std::chrono::milliseconds;
    const auto latency = std::chrono::duration_cast<milliseconds>(ended - closed).count();
    std::printf("closed by the %s: the read ended %lld ms after the Close, which took %lld ms\n",
                closer, static_cast<long long>(latency),
                static_cast<long long>(
                    std::chrono::duration_cast<milliseconds>(closeReturned - closed).count()));
    EXPECT_LT(latency, 5000) << "the read ended only when the server gave up";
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

TEST(HttpRequestWinInetTest, ClosedObjectsOpenNothing) {
  auto session = OpenInternetSession(kUserAgent, 0);
  auto connection = session->GetHttpConnection(Server().host, Server().port);
  connection->Close();
  EXPECT_EQ(ErrorOf([&] { connection->OpenGetRequest("/", {"*/*"}, "HTTP/1.1", 0); }),
            kErrorInternetOperationCancelled);
  session->Close();
  EXPECT_EQ(ErrorOf([&] { session->GetHttpConnection(Server().host, Server().port); }),
            kErrorInternetOperationCancelled);
}

// Eight threads transfer large and slow bodies while another closes their
// requests at random moments: every transfer ends, whole or cancelled.
TEST(HttpRequestWinInetTest, CancelStormEndsEveryTransfer) {
  constexpr int kThreads = 8;
  constexpr int kTransfersEach = 6;
  constexpr size_t kLarge = 32 * 1024 * 1024;
  const std::string large = ExpectedBody(kLarge);
  const std::string objects[] = {ContentObject(kLarge), ContentObject(8001), "/slow.asp?ms=300"};

  std::mutex mutex;
  std::shared_ptr<HttpRequest> current[kThreads];
  std::atomic<int> running{kThreads};
  std::atomic<int> whole{0}, cancelled{0}, other{0};

  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < kTransfersEach; ++i) {
        const std::string& object = objects[(t + i) % 3];
        try {
          Transfer transfer = Open(object);
          {
            std::lock_guard<std::mutex> lock(mutex);
            current[t] = transfer.request;
          }
          transfer.request->Send();
          uint32_t status = 0;
          transfer.request->QueryInfoStatusCode(&status);
          const std::string body = ReadAll(*transfer.request, 4000);
          const bool complete = status == 200 && (object == objects[0]   ? body == large
                                                  : object == objects[1] ? body == ExpectedBody(8001)
                                                                         : body == "done\n");
          (complete ? whole : other)++;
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
  std::printf("%d whole, %d cancelled\n", whole.load(), cancelled.load());
  EXPECT_EQ(whole + cancelled + other, kThreads * kTransfersEach);
  EXPECT_EQ(other, 0) << "a transfer ended neither whole nor cancelled";
  EXPECT_GT(cancelled, 0);
}

}  // namespace
}  // namespace velmo
