// velmo-devserver under clients that hold connections: many connections
// trickling a request a byte at a time, from one address or from two, and
// kept-alive connections left idle. None of them may keep a well-behaved
// client from its answer. Loopback has many addresses, so clients connect
// from 127.0.0.1, 127.0.0.2 and 127.0.0.3.
#include <gtest/gtest.h>
#include <poll.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/DevServerProcess.h"
#include "tests/support/LoopbackConnection.h"

namespace {

using testsupport::DevServerProcess;
using testsupport::LoopbackConnection;

// Far beyond what a loopback answer takes; a test that needs it has failed.
constexpr int kGenerousMs = 30000;

// The connections the server serves at once, and a request head that never
// ends, sent a byte at a time.
constexpr int kCapacity = 48;
const std::string kEndlessHead = "GET /help.asp HTTP/1.1\r\nHost: a\r\nX-Pad: ";

std::string PageRequest(bool keepAlive) {
  return std::string("GET /help.asp HTTP/1.1\r\nHost: www.norvane.example\r\n") +
         (keepAlive ? "" : "Connection: close\r\n") + "\r\n";
}

int StatusOfOneRequest(int port, const char* from) {
  LoopbackConnection connection(port, from, kGenerousMs);
  connection.Send(PageRequest(false));
  return connection.ReadResponse();
}

// Sends one more byte of kEndlessHead on each connection every second, more
// often than the server's idle timeout, from the second byte on, until
// destroyed.
class Trickler {
 public:
  explicit Trickler(const std::vector<std::unique_ptr<LoopbackConnection>>& connections)
      : thread_([this, &connections] {
          std::unique_lock<std::mutex> lock(mutex_);
          for (std::size_t i = 1;; ++i) {
            if (stop_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_; })) return;
            for (const auto& connection : connections) {
              connection->Send(i < kEndlessHead.size() ? kEndlessHead.substr(i, 1) : "a");
            }
          }
        }) {}
  ~Trickler() {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      stopping_ = true;
    }
    stop_.notify_one();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;
  std::thread thread_;
};

// The status each connection is answered with (0 for none) as its answers
// arrive, reading them in any order.
std::vector<int> StatusesOf(const std::vector<std::unique_ptr<LoopbackConnection>>& connections) {
  std::vector<int> statuses(connections.size(), 0);
  std::vector<pollfd> waiting;
  for (const auto& connection : connections) waiting.push_back({connection->fd(), POLLIN, 0});
  std::size_t left = connections.size();
  while (left > 0 && poll(waiting.data(), waiting.size(), kGenerousMs) > 0) {
    for (std::size_t i = 0; i < waiting.size(); ++i) {
      if (waiting[i].fd < 0 || waiting[i].revents == 0) continue;
      statuses[i] = connections[i]->ReadResponse();
      waiting[i].fd = -1;  // poll(2) skips it from now on
      --left;
    }
  }
  return statuses;
}

struct TricklingCase {
  const char* name;
  std::vector<const char*> trickleFrom;  // the tricklers' addresses, taken in turn
  const char* clientFrom;
};

void PrintTo(const TricklingCase& c, std::ostream* out) { *out << c.name; }

class DevServerTrickling : public ::testing::TestWithParam<TricklingCase> {};

TEST_P(DevServerTrickling, AWellBehavedClientIsServedWhileTheTricklersAreShedOrTimedOut) {
  const TricklingCase& c = GetParam();
  DevServerProcess server;
  constexpr int kTricklers = 64;
  std::vector<std::unique_ptr<LoopbackConnection>> tricklers;
  for (int i = 0; i < kTricklers; ++i) {
    tricklers.push_back(std::make_unique<LoopbackConnection>(
        server.port(), c.trickleFrom[i % c.trickleFrom.size()], kGenerousMs));
    ASSERT_TRUE(tricklers.back()->Send(kEndlessHead.substr(0, 1)));
  }
  Trickler trickler(tricklers);

  EXPECT_EQ(StatusOfOneRequest(server.port(), c.clientFrom), 200);

  // The server held what it could. It gave the places of those that had
  // waited longest to newer ones (503), and answered the rest once their
  // requests ran out of time (408); trickling a byte a second does not
  // stretch that time.
  const std::vector<int> statuses = StatusesOf(tricklers);
  EXPECT_EQ(statuses.front(), 503) << "the oldest is shed first";
  EXPECT_EQ(statuses.back(), 408) << "the newest is held until its request runs out of time";
  int shed = 0;
  for (std::size_t i = 0; i < statuses.size(); ++i) {
    EXPECT_TRUE(statuses[i] == 503 || statuses[i] == 408)
        << "trickler " << i << ": " << statuses[i];
    EXPECT_TRUE(tricklers[i]->ClosedByServer()) << "trickler " << i;
    if (statuses[i] == 503) ++shed;
  }
  EXPECT_GE(shed, kTricklers - kCapacity);
  const std::string log = server.AccessLog();
  EXPECT_NE(log.find(" shed: the server is full and this connection waited longest"),
            std::string::npos);
  EXPECT_NE(log.find(" refused: the request did not arrive whole within 5 s"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, DevServerTrickling,
    ::testing::Values(TricklingCase{"OneAddress", {"127.0.0.1"}, "127.0.0.1"},
                      TricklingCase{"TwoAddresses", {"127.0.0.1", "127.0.0.2"}, "127.0.0.3"}),
    [](const ::testing::TestParamInfo<TricklingCase>& info) { return info.param.name; });

TEST(DevServerConnections, AServerBusyServingEveryConnectionRefusesANewOneAtOnce) {
  DevServerProcess server;
  std::vector<std::unique_ptr<LoopbackConnection>> slow;
  for (int i = 0; i < kCapacity; ++i) {
    slow.push_back(std::make_unique<LoopbackConnection>(server.port(), "127.0.0.1", kGenerousMs));
    ASSERT_TRUE(slow.back()->Send(
        "GET /slow.asp?ms=60000 HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n"));
  }
  // Every connection is serving its request once its headers have come.
  for (const auto& connection : slow) ASSERT_TRUE(connection->AwaitHead());
  EXPECT_EQ(StatusOfOneRequest(server.port(), "127.0.0.1"), 503);
  EXPECT_NE(server.AccessLog().find("refused: all 48 connections are serving requests"),
            std::string::npos);
}

TEST(DevServerConnections, IdleConnectionsAreClosedAndKeptAliveOnesServeEachRequest) {
  DevServerProcess server;
  // Two requests on one kept-alive connection, each answered.
  LoopbackConnection kept(server.port(), "127.0.0.1", kGenerousMs);
  ASSERT_TRUE(kept.Send(PageRequest(true)));
  EXPECT_EQ(kept.ReadResponse(), 200);
  ASSERT_TRUE(kept.Send(PageRequest(true) + PageRequest(true)));
  EXPECT_EQ(kept.ReadResponse(), 200);
  EXPECT_EQ(kept.ReadResponse(), 200) << "a request sent right behind another";

  // Connections idle after a request or from the start are closed by the
  // server after a few seconds.
  std::vector<std::unique_ptr<LoopbackConnection>> idle;
  for (int i = 1; i < kCapacity; ++i) {
    idle.push_back(std::make_unique<LoopbackConnection>(server.port(), "127.0.0.1", kGenerousMs));
    if (i % 2 == 0) {
      ASSERT_TRUE(idle.back()->Send(PageRequest(true)));
      EXPECT_EQ(idle.back()->ReadResponse(), 200);
    }
  }
  EXPECT_TRUE(kept.ClosedByServer());
  for (auto& connection : idle) EXPECT_TRUE(connection->ClosedByServer());
  EXPECT_EQ(StatusOfOneRequest(server.port(), "127.0.0.1"), 200);
}

}  // namespace
