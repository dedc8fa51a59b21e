// Cancelling transfers with VelmoBrowserCloseSession from another thread,
// through the shared library: a blocked transfer returns at once with 12017,
// and a storm of cancels over concurrent transfers leaves nothing behind.
// The same tests run on Windows through velmoweb.dll under Wine, where the
// transfer is WinINet's and the thread number GetCurrentThreadId's.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#  include <sys/wait.h>
#  include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ScriptedServer.h"
#include "tests/support/TransferFixture.h"

namespace {

using testsupport::Script;
using testsupport::ScriptedServer;
using transfertest::BackgroundFetch;
using transfertest::Fetch;
using transfertest::Fetched;

constexpr auto kWait = std::chrono::seconds(20);

// Every connection of the cancelled transfers has ended. Under Wine,
// WinINet keeps a cancelled request's connection until the read it had
// pending ends (the server closes, or the receive timeout passes), which a
// stalled server never does; so the check is the Linux build's.
void ExpectConnectionsClosed(const ScriptedServer& server) {
#if defined(_WIN32)
  (void)server;
#else
  EXPECT_TRUE(server.WaitForIdle(kWait)) << "a connection was left open";
#endif
}

class TransferCancel : public ::testing::Test {
 protected:
  TransferCancel() { transfertest::UseAsProxy(env_, server_); }

  transfertest::TransferProfile profile_;
  ScriptedServer server_;
  transfertest::ScopedEnvironment env_;
};

TEST_F(TransferCancel, BlockedTransferReturnsCancelled) {
  struct Case {
    const char* name;
    Script script;
  };
  const Case cases[] = {
      {"stalled in the body", Script().Send(Script::Head(200, 8000) + std::string(1000, 'b')).Stall()},
      {"stalled before the headers", Script().Stall()},
  };
  size_t stalls = 0;
  for (const Case& c : cases) {
    server_.Enqueue(c.script);
    BackgroundFetch transfer("cancel.test/stall");
    ASSERT_TRUE(server_.WaitForStalls(++stalls, kWait)) << c.name;
    const auto cancelled = std::chrono::steady_clock::now();
    EXPECT_EQ(VelmoBrowserCloseSession(transfer.threadId(), nullptr), 0) << c.name;
    const Fetched f = transfer.Join();
    // The stall never ends on its own: only the cancel ends the transfer.
    // How soon is a figure to read (ctest's XML output), not a condition.
    RecordProperty("cancel_to_return_ms_case" + std::to_string(stalls),
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - cancelled)
                                        .count()));
    EXPECT_EQ(f.result, E_NET_EXCEPTION) << c.name;
    EXPECT_EQ(f.status, 12017u) << c.name;
    EXPECT_EQ(f.body, nullptr) << c.name;
    EXPECT_EQ(f.length, 0u) << c.name;
    // The cancel removed the entry; the transfer's own close found none.
    EXPECT_EQ(VelmoBrowserCloseSession(transfer.threadId(), nullptr), E_FAIL) << c.name;
  }
  // The cancelled requests' connections are closed, not left behind.
  ExpectConnectionsClosed(server_);
}

// A cancel while a body streams without end: the cancel returns 0, the
// transfer 12017, and a third thread's identity call, which takes
// LibraryLock, completes meanwhile. Under Wine, closing the request under
// LibraryLock used to read the rest of the chunked body first, which from
// this server never ends: the cancel, the transfer and the identity call all
// waited on it.
TEST_F(TransferCancel, CancelDuringAStreamingBodyKeepsTheLockFree) {
  // Bounds what the transfer takes in before the cancel reaches it.
  env_.Set("VELMO_MAX_BODY_BYTES", "268435456");
  // Chunked: a body whose end WinINet knows how to find, and so reads to.
  server_.Enqueue(Script()
                      .Send(Script::Head(200, -1, {"Transfer-Encoding: chunked"}))
                      .SendEndlessly("10000\r\n" + std::string(0x10000, 's') + "\r\n"));
  BackgroundFetch transfer("cancel.test/streaming");
  ASSERT_TRUE(server_.WaitForStalls(1, kWait));

  std::atomic<bool> done{false};
  std::atomic<int> identityCalls{0};
  std::atomic<int> wrongResults{0};
  std::thread identity([&] {
    do {
      uint32_t id = 0;
      const int32_t result = VelmoBrowserGetUserId(&id);
      if (result != 0 && result != E_NO_USER_ID && result != E_STORE) ++wrongResults;
      ++identityCalls;
    } while (!done);
  });
  EXPECT_EQ(VelmoBrowserCloseSession(transfer.threadId(), nullptr), 0);
  const Fetched f = transfer.Join();
  done = true;
  identity.join();
  EXPECT_EQ(f.result, E_NET_EXCEPTION);
  EXPECT_EQ(f.status, 12017u);
  EXPECT_EQ(f.body, nullptr);
  EXPECT_GE(identityCalls.load(), 1);
  EXPECT_EQ(wrongResults.load(), 0);
  EXPECT_EQ(VelmoBrowserCloseSession(transfer.threadId(), nullptr), E_FAIL);
}

TEST_F(TransferCancel, CancelWithoutTransferFails) {
  EXPECT_EQ(VelmoBrowserCloseSession(transfertest::CurrentThreadId(), nullptr), E_FAIL);
  EXPECT_EQ(VelmoBrowserCloseSession(0, nullptr), E_FAIL);
  // A finished transfer leaves nothing to cancel.
  server_.Enqueue(Script::Response(200, "done"));
  BackgroundFetch finished("cancel.test/done");
  const Fetched f = finished.Join();
  EXPECT_EQ(f.result, 0);
  EXPECT_EQ(VelmoBrowserCloseSession(finished.threadId(), nullptr), E_FAIL);
}

#if !defined(_WIN32)
// A forked child's thread is a thread of its own: a transfer it runs is
// registered under its own number, which another thread of the child
// cancels with. The parent transfers first, so that the forking thread has
// asked its number before the fork.
TEST_F(TransferCancel, ForkedChildTransferIsCancelledByItsOwnNumber) {
#  if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer starts no thread in a child forked from a threaded process";
#  endif
  server_.Enqueue(Script::Response(200, "before"));
  ASSERT_EQ(Fetch("cancel.test/before").result, 0);
  server_.Enqueue(Script().Stall());
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const uint32_t own = transfertest::CurrentThreadId();
    std::thread canceller([own] {
      const auto deadline = std::chrono::steady_clock::now() + kWait;
      while (VelmoBrowserCloseSession(own, nullptr) != 0) {
        if (std::chrono::steady_clock::now() > deadline) _exit(2);  // not registered under this number
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    const Fetched f = Fetch("cancel.test/stall");
    canceller.join();
    _exit(f.result == E_NET_EXCEPTION && f.status == 12017 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: the transfer was not found under the child's number";
}
#endif

// Hundreds of cancels at random moments over 8 transferring threads: each
// transfer either completes whole or ends cancelled, and afterwards no entry,
// object or connection is left. Run under ASan and TSan as well.
TEST_F(TransferCancel, CancelStormLeavesNothingBehind) {
  constexpr int kThreads = 8;
  constexpr int kCancels = 400;
  std::string body(16000, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 23);
  server_.SetDefault(
      Script().Send(Script::Head(200, static_cast<long long>(body.size()))).SendInPieces(body, 4000, 1));

  std::atomic<bool> stop{false};
  std::atomic<int> completed{0};
  std::atomic<int> cancelled{0};
  std::atomic<int> wrong{0};
  std::vector<uint32_t> threadIds(kThreads);
  std::vector<std::thread> workers;
  std::vector<std::promise<void>> started(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&, t] {
      threadIds[t] = transfertest::CurrentThreadId();
      started[t].set_value();
      while (!stop) {
        const Fetched f = Fetch("storm.test/" + std::to_string(t));
        if (f.result == 0 && f.status == 200 && f.Text() == body) {
          ++completed;
        } else if (f.result == E_NET_EXCEPTION && f.status == 12017 && f.body == nullptr &&
                   f.length == 0) {
          ++cancelled;
        } else {
          ++wrong;
        }
      }
    });
  }
  for (auto& s : started) s.get_future().wait();

  std::mt19937 random(12345);
  int hits = 0;
  for (int i = 0; i < kCancels; ++i) {
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
    const int32_t result = VelmoBrowserCloseSession(threadIds[random() % kThreads], nullptr);
    ASSERT_TRUE(result == 0 || result == E_FAIL) << result;
    hits += result == 0;
  }
  stop = true;
  for (auto& worker : workers) worker.join();

  RecordProperty("completed", completed.load());
  RecordProperty("cancelled", cancelled.load());
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GT(hits, 0) << "no cancel reached a transfer";
  EXPECT_GT(completed.load(), 0) << "no transfer completed";
  EXPECT_GE(cancelled.load(), 1);
  for (const uint32_t id : threadIds) EXPECT_EQ(VelmoBrowserCloseSession(id, nullptr), E_FAIL);
  ExpectConnectionsClosed(server_);
}

}  // namespace
