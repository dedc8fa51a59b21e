// Requests from many threads at once against velmo-devserver, and a request
// cancelled from another thread, through the shared library.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/DevServerProcess.h"
#include "tests/support/ExchangeFixture.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempProfile.h"
#include "tests/support/TransferFixture.h"

namespace {

using exchangetest::kRegistration;
using exchangetest::kStatistics;
using exchangetest::Reply;
using exchangetest::Send;

// Count, distinct sequence numbers, lowest and highest of the stored statistics.
struct StoredStatistics {
  // The zeros remain when the query yields no row, so a failed read cannot pass for the expected
  // totals.
  int64_t count = 0, distinct = 0, lowest = 0, highest = 0;
};

// Failures are reported with EXPECT because gtest's ASSERT macros return without a value and so
// cannot be used in a function that returns one.
StoredStatistics ReadStatistics(const std::string& path) {
  StoredStatistics s;
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* query = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db,
                               "SELECT COUNT(*), COUNT(DISTINCT sequence), MIN(sequence), "
                               "MAX(sequence) FROM statistics",
                               -1, &query, nullptr),
            SQLITE_OK);
  // An aggregate query without GROUP BY gives one row even for an empty table; MIN and MAX are
  // then NULL, which sqlite3_column_int64 reads as 0.
  if (sqlite3_step(query) == SQLITE_ROW) {
    s = {sqlite3_column_int64(query, 0), sqlite3_column_int64(query, 1),
         sqlite3_column_int64(query, 2), sqlite3_column_int64(query, 3)};
  }
  sqlite3_finalize(query);
  sqlite3_close(db);
  return s;
}

TEST(ExchangeConcurrency, SixteenThreadsOfFiftyStatistics) {
  constexpr int kThreads = 16;
  constexpr int kPerThread = 50;
  testsupport::TempProfile profile;
  const std::string db = profile.root() + "/app.db";
  testsupport::DevServerProcess server({"--db", db});
  server.UseAsProxy();
  ASSERT_EQ(Send(kRegistration, "setup").result, 0);
  const int64_t counterBefore = exchangetest::StoredCounter();

  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < kPerThread; ++i) {
        const Reply reply = Send(kStatistics, "thread=" + std::to_string(t) + ";n=" + std::to_string(i));
        const bool verified = reply.result == 0 && reply.status == 200 &&
                              reply.Payload().rfind("OK ", 0) == 0;
        if (!verified) failures.fetch_add(1);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(exchangetest::StoredCounter(), counterBefore + kThreads * kPerThread);
  ASSERT_EQ(server.Stop(SIGTERM), 0);
  const StoredStatistics stored = ReadStatistics(db);
  EXPECT_EQ(stored.count, kThreads * kPerThread);
  EXPECT_EQ(stored.distinct, kThreads * kPerThread) << "two requests shared a sequence number";
  EXPECT_EQ(stored.lowest, counterBefore + 1);
  EXPECT_EQ(stored.highest, counterBefore + kThreads * kPerThread);
}

// Under a sanitizer a step of the store takes many times its usual time, so
// that eight processes may wait past the store's 2 s for its lock: there an
// exchange may be refused with E_STORE, though never sent twice under one
// number.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kStoreWaitsAreShort = false;
#else
constexpr bool kStoreWaitsAreShort = true;
#endif

// Eight processes of one installation (the client, `velmo stats` and the
// like) sending statistics at once through one settings store: the server
// sees every sequence number once, and none of them is refused.
TEST(ExchangeConcurrency, EightProcessesOfTwoHundredStatistics) {
  constexpr int kProcesses = 8;
  constexpr int kPerProcess = 200;
  testsupport::TempProfile profile;
  const std::string db = profile.root() + "/app.db";
  testsupport::DevServerProcess server({"--db", db});
  server.UseAsProxy();
  ASSERT_EQ(Send(kRegistration, "setup").result, 0);
  const int64_t counterBefore = exchangetest::StoredCounter();

  std::vector<std::unique_ptr<testsupport::Child>> loops;
  for (int i = 0; i < kProcesses; ++i) {
    loops.push_back(std::make_unique<testsupport::Child>(std::vector<std::string>{
        testsupport::BinDir() + "/stats_loop", std::to_string(kPerProcess)}));
  }
  int succeeded = 0, refused = 0, other = 0;
  for (auto& loop : loops) {
    std::string out;
    loop->ReadToEnd(&out);
    ASSERT_EQ(loop->Wait().code, 0);
    std::istringstream lines(out);
    int replies = 0;
    for (std::string line; std::getline(lines, line); ++replies) {
      if (line == "0") {
        ++succeeded;
      } else if (static_cast<int32_t>(std::stoul(line, nullptr, 16)) == E_STORE) {
        ++refused;
      } else {
        ++other;
      }
    }
    EXPECT_EQ(replies, kPerProcess);
  }
  EXPECT_EQ(other, 0) << "exchanges that failed other than by the store's lock";
  if (kStoreWaitsAreShort) {
    EXPECT_EQ(refused, 0) << "exchanges refused: the store stayed locked";
  }
  ASSERT_EQ(server.Stop(SIGTERM), 0);
  const StoredStatistics stored = ReadStatistics(db);
  EXPECT_EQ(stored.count, succeeded);
  EXPECT_EQ(stored.distinct, stored.count) << "two requests shared a sequence number";
  EXPECT_EQ(exchangetest::StoredCounter(), counterBefore + succeeded + other);
  EXPECT_LE(stored.highest, counterBefore + succeeded + other);
}

TEST(ExchangeCancel, ACancelledStatisticsRequestEndsWith12017) {
  testsupport::TempProfile profile;
  testsupport::ScriptedServer server;
  transfertest::ScopedEnvironment env;
  transfertest::UseAsProxy(env, server);
  // A set id and counter take the place of a registration, and the known start of 10 gives the
  // last check its number.
  ASSERT_EQ(VelmoBrowserSetUserId(7), 0);
  ASSERT_EQ(VelmoBrowserSetUserCount(10), 0);
  server.Enqueue(testsupport::Script().Stall());

  // Sessions are closed by thread id, so the sender passes its own id out before its call blocks.
  std::promise<uint32_t> started;
  std::future<uint32_t> threadId = started.get_future();
  Reply reply;
  std::thread sender([&] {
    started.set_value(transfertest::CurrentThreadId());
    reply = Send(kStatistics, "opened=1");
  });
  const uint32_t id = threadId.get();
  // The cancel must find the request in flight, hence the wait for the stall. It is an EXPECT
  // because returning here would leave `sender` unjoined.
  EXPECT_TRUE(server.WaitForStalls(1, std::chrono::seconds(20)));
  EXPECT_EQ(VelmoBrowserCloseSession(id, nullptr), 0);
  // `reply` is written by the sender thread and may be read only after this join.
  sender.join();
  EXPECT_EQ(reply.result, E_NET_EXCEPTION);
  EXPECT_EQ(reply.status, 12017u);
  EXPECT_EQ(reply.payload, nullptr);
  EXPECT_EQ(reply.length, 0u);
  // The counter went from 10 to 11: a cancelled request still uses up its sequence number.
  EXPECT_EQ(exchangetest::StoredCounter(), 11);
}

}  // namespace
