// The detach walk over the SessionTable: it closes every registered transfer,
// which then returns cancelled, and leaves the entries for the table's own
// destruction.
#include <gtest/gtest.h>

#include <chrono>

#include "exchange/SessionRecord.h"
#include "frame/Detach.h"
#include "frame/LibraryLock.h"
#include "frame/ProcessState.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempProfile.h"
#include "tests/support/TransferFixture.h"

namespace {

using testsupport::Script;

// Holds two background transfers in the middle of their bodies, closes them through the table, and
// then joins them to see what each one returns. Every look at the table is made under the library
// lock, including the size read here. The order matters: both transfers must have stalled before
// the walk, and the lock must be free again before the joins.
size_t RegisteredCount() {
  velmo::LibraryLockGuard guard(velmo::LibraryLock());
  return velmo::LiveSessionTable()->size();
}

TEST(DetachWalk, ClosesEveryRegisteredTransferAndKeepsTheEntries) {
  testsupport::TempProfile profile;
  testsupport::ScriptedServer server;
  transfertest::ScopedEnvironment env;
  transfertest::UseAsProxy(env, server);
  // The head announces 8000 bytes but only 100 follow before the stall, so neither transfer can
  // finish by itself.
  server.SetDefault(Script().Send(Script::Head(200, 8000) + std::string(100, 'b')).Stall());

  transfertest::BackgroundFetch first("detach.test/1");
  transfertest::BackgroundFetch second("detach.test/2");
  ASSERT_TRUE(server.WaitForStalls(2, std::chrono::seconds(20)));
  {
    // The inner block limits the lock to the walk and its checks. Held during Join, it could block
    // a transfer that needs it to remove its entry.
    velmo::LibraryLockGuard guard(velmo::LibraryLock());
    velmo::SessionTable& table = *velmo::LiveSessionTable();
    ASSERT_EQ(table.size(), 2u);
    velmo::CloseRegisteredSessions(table);
    ASSERT_EQ(table.size(), 2u);
    for (const auto& entry : table) {
      const SessionRecord& record = *entry.second;
      EXPECT_TRUE(record.closed);
      EXPECT_FALSE(record.request || record.connection || record.session);
    }
  }
  for (transfertest::BackgroundFetch* transfer : {&first, &second}) {
    const transfertest::Fetched f = transfer->Join();
    EXPECT_EQ(f.result, E_NET_EXCEPTION);
    // 12017 is the WinINet number for a cancelled operation.
    EXPECT_EQ(f.status, 12017u);
    EXPECT_EQ(f.body, nullptr);
  }
  // Each transfer removed its own entry on the way out.
  EXPECT_EQ(RegisteredCount(), 0u);
  EXPECT_TRUE(server.WaitForIdle(std::chrono::seconds(20)));
}

TEST(DetachWalk, EmptyTableIsLeftAsItIs) {
  velmo::LibraryLockGuard guard(velmo::LibraryLock());
  velmo::SessionTable& table = *velmo::LiveSessionTable();
  ASSERT_TRUE(table.empty());
  velmo::CloseRegisteredSessions(table);
  EXPECT_TRUE(table.empty());
}

}  // namespace
