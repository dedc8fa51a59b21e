// The identity records against the in-memory provider: damaged records,
// refused writes, the counter's wrap, and the lock around NextSequence.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exchange/IdentityStore.h"
#include "tests/support/FakeProvider.h"
#include "tests/support/IdentityRecords.h"
#include "tests/support/SequenceThreads.h"
#include "velmo/VelmoBrowser.h"

namespace {

using fake::Sealed;
using fake::Stored;

class IdentityStore : public ::testing::Test {
 protected:
  // The provider's state is shared by the whole process, so records and failure switches left by
  // one test would otherwise reach the next.
  void SetUp() override { fake::Reset(); }
};

TEST_F(IdentityStore, RecordLayoutIsValueThenChecksum) {
  ASSERT_EQ(VelmoBrowserSetUserId(0x2A), 0);
  // 0x2A takes four bytes, low byte first, then its checksum 0x7DD1B66C follows in the same order
  // as 6C B6 D1 7D.
  EXPECT_EQ(Stored("NVBR2"), (std::vector<unsigned char>{0x2A, 0, 0, 0, 0x6C, 0xB6, 0xD1, 0x7D}));
}

TEST_F(IdentityStore, GetUserIdResults) {
  uint32_t id = 77;
  EXPECT_EQ(VelmoBrowserGetUserId(&id), E_STORE);  // no record yet
  EXPECT_EQ(id, 77u);
  ASSERT_EQ(VelmoBrowserSetUserId(0), 0);
  // A stored 0 is a sound record that means no id was assigned: the call fails, yet it writes the
  // 0 out, whereas a missing record leaves the output alone.
  EXPECT_EQ(VelmoBrowserGetUserId(&id), E_NO_USER_ID);
  EXPECT_EQ(id, 0u);
  ASSERT_EQ(VelmoBrowserSetUserId(1234), 0);
  EXPECT_EQ(VelmoBrowserGetUserId(&id), 0);
  EXPECT_EQ(id, 1234u);
  EXPECT_EQ(VelmoBrowserGetUserId(nullptr), E_BAD_ARGS);
}

TEST_F(IdentityStore, DamagedRecordsAreRejected) {
  struct Case {
    const char* what;
    std::vector<unsigned char> record;
  };
  // 1234 is 0x04D2, so this flip turns the stored byte D2 into D3 while the checksum still belongs
  // to D2.
  std::vector<unsigned char> flipped = Sealed(1234);
  flipped[0] ^= 0x01;
  std::vector<unsigned char> flippedHigh = Sealed(1234);
  flippedHigh[3] ^= 0x80;
  std::vector<unsigned char> badChecksum = Sealed(1234);
  badChecksum[7] ^= 0x10;
  std::vector<unsigned char> seven = Sealed(1234);
  seven.pop_back();
  std::vector<unsigned char> nine = Sealed(1234);
  // The first eight bytes stay a valid record, so only a check of the exact length can refuse this
  // one.
  nine.push_back(0);
  const Case cases[] = {{"7 bytes", seven},          {"9 bytes", nine},
                        {"low bit of value", flipped}, {"high bit of value", flippedHigh},
                        {"checksum bit", badChecksum}, {"empty", {}}};
  for (const Case& c : cases) {
    // The same bytes go into both records because the user id is read from NVBR2 and the sequence
    // from NVBR1.
    Stored("NVBR2") = c.record;
    Stored("NVBR1") = c.record;
    uint32_t out = 99;
    EXPECT_EQ(VelmoBrowserGetUserId(&out), E_STORE) << c.what;
    EXPECT_EQ(velmo::NextSequence(&out), E_STORE) << c.what;
    EXPECT_EQ(out, 99u) << c.what;
    EXPECT_EQ(Stored("NVBR1"), c.record) << c.what << ": no repair";
  }
}

TEST_F(IdentityStore, NextSequenceAdvancesAndWraps) {
  struct Case {
    uint32_t start;
    uint32_t first;
    uint32_t second;
  };
  // The step is taken modulo 2^32: from 0xFFFFFFFE come 0xFFFFFFFF and then 0. Unlike a user id, a
  // counter of 0 is an ordinary value.
  const Case cases[] = {{5, 6, 7}, {0, 1, 2}, {0xFFFFFFFEu, 0xFFFFFFFFu, 0}, {0xFFFFFFFFu, 0, 1}};
  for (const Case& c : cases) {
    ASSERT_EQ(VelmoBrowserSetUserCount(c.start), 0);
    uint32_t sequence = 0;
    ASSERT_EQ(velmo::NextSequence(&sequence), 0);
    EXPECT_EQ(sequence, c.first);
    // The record holds the number last handed out, not the next one to give.
    EXPECT_EQ(Stored("NVBR1"), Sealed(c.first));
    ASSERT_EQ(velmo::NextSequence(&sequence), 0);
    EXPECT_EQ(sequence, c.second);
  }
}

TEST_F(IdentityStore, NextSequenceWithoutACounterWritesNothing) {
  struct Case {
    const char* what;
    void (*prepare)();
  };
  const Case cases[] = {
      {"counter missing", [] {}},
      {"store unreadable", [] { Stored("NVBR1") = Sealed(5); fake::State().failReads = true; }},
      {"store cannot be updated",
       [] {
         Stored("NVBR1") = Sealed(5);
         fake::State().failUpdates = true;
       }},
  };
  for (const Case& c : cases) {
    // SetUp runs once per test, not per row, so each row clears the failure switches of the one
    // before. For the first row this reset alone makes the counter missing.
    fake::Reset();
    c.prepare();
    uint32_t sequence = 42;
    EXPECT_EQ(velmo::NextSequence(&sequence), E_STORE) << c.what;
    EXPECT_EQ(sequence, 42u) << c.what;
    EXPECT_EQ(fake::CountCalls("SetBinaryValue"), 0u) << c.what;
    // An update that was opened is ended on every path.
    EXPECT_EQ(fake::CountCalls("EndUpdate"),
              fake::State().failUpdates ? 0u : fake::CountCalls("BeginUpdate")) << c.what;
  }
}

TEST_F(IdentityStore, TheCounterStepIsOneUpdateOfTheStore) {
  Stored("NVBR1") = Sealed(5);
  uint32_t sequence = 0;
  ASSERT_EQ(velmo::NextSequence(&sequence), 0);
  // The read has to come after BeginUpdate; read earlier, the counter could be advanced by someone
  // else before the write, and one number would be handed out twice.
  EXPECT_EQ(fake::State().calls,
            (std::vector<std::string>{"BeginUpdate (null)", "GetBinaryValue NVBR1",
                                      "SetBinaryValue NVBR1", "EndUpdate (null)"}));
}

TEST_F(IdentityStore, RefusedWrites) {
  // Both records start out sound, so the errors below can come only from the refused writes.
  Stored("NVBR1") = Sealed(10);
  Stored("NVBR2") = Sealed(3);
  fake::State().refuseWrites = true;
  EXPECT_EQ(VelmoBrowserSetUserId(5), E_STORE);
  EXPECT_EQ(VelmoBrowserSetUserCount(5), E_STORE);
  uint32_t sequence = 0;
  EXPECT_EQ(velmo::NextSequence(&sequence), 0);  // the failed write is not reported
  EXPECT_EQ(sequence, 11u);
  // The caller got 11 but the store still says 10, so another call in this state would hand out 11
  // again.
  EXPECT_EQ(Stored("NVBR1"), Sealed(10));
  EXPECT_EQ(Stored("NVBR2"), Sealed(3));
}

TEST_F(IdentityStore, ConcurrentNextSequenceHandsOutEachNumberOnce) {
  ASSERT_EQ(VelmoBrowserSetUserCount(100), 0);
  constexpr int kThreads = 8;
  constexpr int kCalls = 100;
  const std::vector<uint32_t> all = testsupport::SequencesFromThreads(kThreads, kCalls);
  ASSERT_EQ(all.size(), static_cast<std::size_t>(kThreads * kCalls));
  // Starting from 100, the 8 threads with 100 calls each must yield 101 to 900 in ascending order;
  // a number given twice or left out would break the match at its index.
  for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i], 101 + i);
  EXPECT_EQ(Stored("NVBR1"), Sealed(100 + kThreads * kCalls));
}

}  // namespace
