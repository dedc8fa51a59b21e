// The library against failing peers: a client killed in the middle of its
// requests, a server killed or cut off mid-reply or inside its header block,
// a redirect loop, a huge body and an endless one. Each ends in a clear result and loses nothing
// already stored.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/DevServerProcess.h"
#include "tests/support/ExchangeFixture.h"
#include "tests/support/ProcessMemory.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempProfile.h"
#include "velmo/VelmoBrowser.h"

namespace {

using exchangetest::kStatistics;
using exchangetest::Send;
using testsupport::Script;

void ExpectIntegrityOk(const std::string& database) {
  const auto r = testsupport::RunProcess({"sqlite3", database, "PRAGMA integrity_check"});
  EXPECT_EQ(r.out, "ok\n") << r.err;
}

// Starts stats_loop, reads its reply lines until `replies` have arrived,
// kills it with SIGKILL and returns the number of successful replies seen.
int KillStatsLoopAfter(int replies) {
  testsupport::Child loop({testsupport::BinDir() + "/stats_loop", "1000"});
  int succeeded = 0;
  for (int seen = 0; seen < replies; ++seen) {
    const std::optional<std::string> line = loop.ReadLine(std::chrono::seconds(60));
    if (!line) break;
    succeeded += *line == "0" ? 1 : 0;
  }
  loop.Kill(SIGKILL);
  loop.Wait();
  return succeeded;
}

TEST(NetworkReliability, ClientKilledMidwayNeverRewindsTheCounter) {
  testsupport::TempProfile profile;
  testsupport::DevServerProcess server;
  server.UseAsProxy();
  ASSERT_EQ(Send(exchangetest::kRegistration, "hello").result, 0);
  for (int replies : {1, 150, 600}) {
    const int64_t before = exchangetest::StoredCounter();
    const int succeeded = KillStatsLoopAfter(replies);
    ASSERT_EQ(succeeded, replies) << "every reply before the kill verifies";
    const int64_t after = exchangetest::StoredCounter();
    // The helper may have gone on past the replies read before the kill
    // landed, so the counter has advanced by at least as many.
    EXPECT_GE(after, before + succeeded);
    ExpectIntegrityOk(profile.settingsPath());
    // The server accepts the next number: it has never seen it, or a larger one.
    EXPECT_EQ(Send(kStatistics, "after the kill").result, 0);
  }
}

TEST(NetworkReliability, ServerKilledDuringRequestsGivesANetworkResult) {
  testsupport::TempProfile profile;
  const std::string database = profile.root() + "/devserver.db";
  auto server = std::make_unique<testsupport::DevServerProcess>(std::vector<std::string>{"--db", database});
  server->UseAsProxy();
  ASSERT_EQ(Send(exchangetest::kRegistration, "hello").result, 0);
  const int64_t userId = exchangetest::StoredUserId();

  // The kill lands once replies are flowing, so mostly in the middle of one.
  constexpr int kRepliesBeforeTheKill = 20;
  std::mutex mutex;
  std::condition_variable changed;
  int replies = 0;  // guarded by mutex
  std::atomic<bool> failed{false};
  int32_t failure = 0;
  uint32_t failureStatus = 0;
  std::thread client([&] {
    for (int i = 0; i < 100000 && !failed; ++i) {
      const auto reply = Send(kStatistics, "load " + std::to_string(i));
      if (reply.result != 0) {
        failure = reply.result;
        failureStatus = reply.status;
        EXPECT_EQ(reply.Payload(), "");
        failed = true;
      }
      std::lock_guard<std::mutex> guard(mutex);
      ++replies;
      changed.notify_all();
    }
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return replies >= kRepliesBeforeTheKill || failed; });
  }
  EXPECT_FALSE(failed) << "a request failed before the server was killed";
  server->Stop(SIGKILL);
  client.join();
  ASSERT_TRUE(failed);
  EXPECT_EQ(failure, E_NET_EXCEPTION);
  // Cut off mid-reply (12017), no reply at all (12152), or refused (12029).
  EXPECT_TRUE(failureStatus == 12017 || failureStatus == 12152 || failureStatus == 12029)
      << failureStatus;

  // The same server state, restarted: the installation carries on.
  server = std::make_unique<testsupport::DevServerProcess>(std::vector<std::string>{"--db", database});
  server->UseAsProxy();
  EXPECT_EQ(exchangetest::StoredUserId(), userId);
  EXPECT_EQ(Send(kStatistics, "after the restart").result, 0);
}

TEST(NetworkReliability, ReplyCutOffMidBody) {
  struct Case {
    const char* what;
    bool reset;
  };
  for (const Case& c : {Case{"closed", false}, Case{"reset", true}}) {
    testsupport::TempProfile profile;
    testsupport::ScriptedServer server;
    setenv("http_proxy", server.Url().c_str(), 1);
    ASSERT_EQ(VelmoBrowserSetUserId(1234), 0);
    ASSERT_EQ(VelmoBrowserSetUserCount(10), 0);
    Script script;
    script.Send(Script::Head(200, 100)).Send(std::string(40, 'D'));
    c.reset ? script.Reset() : script.Close();
    server.Enqueue(script);
    const auto reply = Send(kStatistics, "cut off");
    EXPECT_EQ(reply.result, E_NET_EXCEPTION) << c.what;
    EXPECT_EQ(reply.status, 12017u) << c.what;
    EXPECT_EQ(reply.payload, nullptr) << c.what;
    EXPECT_EQ(reply.length, 0u) << c.what;
    EXPECT_EQ(exchangetest::StoredUserId(), 1234) << c.what;
    EXPECT_EQ(exchangetest::StoredCounter(), 11) << c.what;
    unsetenv("http_proxy");
  }
}

// A reply whose header block never ends is no reply: the transfer and the
// request to the application server fail with 12152 and keep what is stored,
// and a download publishes nothing, so that no later 304 can confirm a file
// that was never whole.
TEST(NetworkReliability, HeaderBlockCutOffIsNoReplyAndPublishesNothing) {
  testsupport::TempProfile profile;
  testsupport::ScriptedServer server;
  setenv("http_proxy", server.Url().c_str(), 1);
  const Script cut = Script().Send("HTTP/1.1 200 OK\r\nETag: \"partial\"\r\n").Close();

  server.Enqueue(cut);
  unsigned char* body = nullptr;
  uint32_t length = 7;
  uint32_t status = 0;
  EXPECT_EQ(VelmoBrowserGetFileFromNet("cut.example/file", &body, &length, &status),
            E_NET_EXCEPTION);
  EXPECT_EQ(status, 12152u);
  EXPECT_EQ(body, nullptr);
  EXPECT_EQ(length, 0u);

  ASSERT_EQ(VelmoBrowserSetUserId(1234), 0);
  ASSERT_EQ(VelmoBrowserSetUserCount(10), 0);
  server.Enqueue(cut);
  const auto reply = Send(kStatistics, "cut in the head");
  EXPECT_EQ(reply.result, E_NET_EXCEPTION);
  EXPECT_EQ(reply.status, 12152u);
  EXPECT_EQ(reply.payload, nullptr);
  EXPECT_EQ(exchangetest::StoredUserId(), 1234);
  EXPECT_EQ(exchangetest::StoredCounter(), 11) << "the number sent is used up, none other";

  // `velmo download`, as a user runs it.
  const std::string cache = profile.root() + "/cache/velmo/content";
  auto download = [] {
    return testsupport::RunProcess(
        {"timeout", "30", testsupport::BinDir() + "/velmo", "download", "12"});
  };
  server.Enqueue(cut);
  testsupport::ProcessResult r = download();
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("INET_E_DOWNLOAD_FAILURE"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(testsupport::NamesIn(cache).empty()) << "something was published";
  // Nothing cached, so nothing to revalidate: the next download asks
  // without a validator, and a 304 to it confirms nothing.
  server.Enqueue(Script::Response(304, "", {"ETag: \"partial\""}));
  r = download();
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(server.Requests().back().find("If-None-Match"), std::string::npos)
      << server.Requests().back();
  server.Enqueue(Script::Response(200, "item twelve", {"ETag: \"whole\""}));
  r = download();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(testsupport::ReadFile(r.out.substr(0, r.out.size() - 1)), "item twelve");
  unsetenv("http_proxy");
}

TEST(NetworkReliability, RedirectLoopEndsAfterTenRedirects) {
  testsupport::TempProfile profile;
  testsupport::ScriptedServer server;
  setenv("http_proxy", server.Url().c_str(), 1);
  server.SetDefault(Script::Response(302, "", {"Location: http://loop.example/again"}));
  unsigned char* body = nullptr;
  uint32_t length = 7;
  uint32_t status = 0;
  EXPECT_EQ(VelmoBrowserGetFileFromNet("loop.example/start", &body, &length, &status), E_NET_EXCEPTION);
  EXPECT_EQ(status, 12156u);  // ERROR_HTTP_REDIRECT_FAILED
  EXPECT_EQ(body, nullptr);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(server.Requests().size(), 11u) << "the request and ten redirects";
  unsetenv("http_proxy");
}

// A hostile server: a 1 GiB body, or a chunked one that never ends, streamed
// from a small buffer.
class HugeBodyServer {
 public:
  static constexpr unsigned long long kBodySize = 1ull << 30;
  enum class Body { kOneGiB, kEndlessChunks };

  explicit HugeBodyServer(Body body = Body::kOneGiB) : body_(body) {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(listen_, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(listen_, 4) != 0 ||
        getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      throw std::runtime_error("cannot listen");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~HugeBodyServer() {
    shutdown(listen_, SHUT_RDWR);
    close(listen_);
    thread_.join();
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  void Serve() {
    const int client = accept(listen_, nullptr, nullptr);
    if (client < 0) return;
    char request[4096];
    if (recv(client, request, sizeof request, 0) > 0) {
      const bool endless = body_ == Body::kEndlessChunks;
      const std::string head = endless ? "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                       : "HTTP/1.1 200 OK\r\nContent-Length: " +
                                             std::to_string(kBodySize) + "\r\n\r\n";
      send(client, head.data(), head.size(), MSG_NOSIGNAL);
      const std::string chunk = endless ? "10000\r\n" + std::string(1 << 16, 'x') + "\r\n"
                                        : std::string(1 << 16, 'x');
      for (unsigned long long sent = 0; endless || sent < kBodySize;) {
        const ssize_t n = send(client, chunk.data(), chunk.size(), MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<unsigned long long>(n);
      }
    }
    close(client);
  }

  Body body_;
  int listen_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
};

// The sanitizers keep freed memory in quarantine: resident sizes mean
// nothing there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMemoryIsMeasurable = false;
#else
constexpr bool kMemoryIsMeasurable = true;
#endif

// A body that never ends stops at the body limit, and the buffer never
// grows past it: the peak stays within 1.25 times the limit. The limit is
// not a power of two, so that plain doubling would overshoot it.
TEST(NetworkReliability, EndlessBodyStopsAtTheLimitWithBoundedMemory) {
  constexpr size_t kLimit = 48u << 20;
  testsupport::TempProfile profile;
  HugeBodyServer server(HugeBodyServer::Body::kEndlessChunks);
  setenv("http_proxy", server.Url().c_str(), 1);
  setenv("VELMO_MAX_BODY_BYTES", std::to_string(kLimit).c_str(), 1);
  unsigned char* body = nullptr;
  uint32_t length = 7;
  uint32_t status = 0;
  const size_t before = testsupport::ResidentBytes();
  testsupport::ResetPeakResident();
  const int32_t result = VelmoBrowserGetFileFromNet("endless.example/body", &body, &length, &status);
  const size_t peakGrowth = testsupport::PeakResidentBytes() - before;
  unsetenv("VELMO_MAX_BODY_BYTES");
  unsetenv("http_proxy");
  EXPECT_EQ(result, E_OUT_OF_MEMORY);
  EXPECT_EQ(status, 200u);
  EXPECT_EQ(body, nullptr);
  EXPECT_EQ(length, 0u);
  if (kMemoryIsMeasurable) {
    EXPECT_LE(peakGrowth, kLimit / 4 * 5) << "peak growth " << (peakGrowth >> 20) << " MiB";
  }
}

TEST(NetworkReliability, HugeBodyIsDeliveredOrRefusedAsOutOfMemory) {
  testsupport::TempProfile profile;
  HugeBodyServer server;
  setenv("http_proxy", server.Url().c_str(), 1);
  unsigned char* body = nullptr;
  uint32_t length = 0;
  uint32_t status = 0;
  const int32_t result = VelmoBrowserGetFileFromNet("huge.example/body", &body, &length, &status);
  unsetenv("http_proxy");
  if (result == 0) {
    EXPECT_EQ(status, 200u);
    EXPECT_EQ(length, HugeBodyServer::kBodySize);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body[0], 'x');
    EXPECT_EQ(body[length - 1], 'x');
  } else {
    EXPECT_EQ(result, E_OUT_OF_MEMORY);
    EXPECT_EQ(body, nullptr);
  }
  ::operator delete(body);
}

}  // namespace
