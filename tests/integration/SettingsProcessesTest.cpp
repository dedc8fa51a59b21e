// The settings store shared by processes: concurrent writers lose nothing,
// and processes taking sequence numbers at once never get the same one.
#include <gtest/gtest.h>

#include <future>
#include <set>
#include <sstream>
#include <string>

#include "provider/VelmoReg.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ExchangeFixture.h"
#include "tests/support/TempProfile.h"
#include "velmo/VelmoBrowser.h"

namespace {

// Runs two copies of a helper program at once against one temporary profile, then checks from the
// test process what they left in the store. The first test reads back each value the two writers
// were asked to store. The second gathers the numbers both takers printed and compares them with
// the stored counter. Both tests wait for the children to end before checking, because the
// expected values hold only once nobody is writing.
TEST(SettingsProcesses, TwoWritersAtOnceLoseNoWrite) {
  testsupport::TempProfile profile;
  constexpr int kCount = 300;
  const std::string writer = testsupport::BinDir() + "/settings_writer";
  auto first = std::async(std::launch::async, [&] {
    return testsupport::RunProcess({writer, "a", std::to_string(kCount)});
  });
  auto second = std::async(std::launch::async, [&] {
    return testsupport::RunProcess({writer, "b", std::to_string(kCount)});
  });
  const auto a = first.get();
  const auto b = second.get();
  ASSERT_EQ(a.exitCode, 0) << a.err;
  ASSERT_EQ(b.exitCode, 0) << b.err;
  for (const char* prefix : {"a", "b"}) {
    for (int i = 0; i < kCount; ++i) {
      // Lies outside the written range 0 to 299, so a call that reports success without filling
      // value still fails the comparison.
      uint32_t value = 0xFFFFFFFFu;
      const std::string name = prefix + std::to_string(i);
      ASSERT_GE(VELMOREG()->GetProfileLongValue(nullptr, name.c_str(), &value, 0), 0) << name;
      EXPECT_EQ(value, static_cast<uint32_t>(i));
    }
  }
}

// The client and `velmo stats` are two processes of one installation; the
// server refuses a sequence number it has seen. Also across the WAL's
// checkpoint, which the store runs after 4 MB of its 512-byte pages (8000
// commits) while the other process keeps taking numbers.
TEST(SettingsProcesses, TwoProcessesNeverTakeTheSameSequenceNumber) {
  for (const int count : {300, 5000}) {
    SCOPED_TRACE(std::to_string(count) + " numbers each");
    testsupport::TempProfile profile;
    constexpr uint32_t kStart = 200;
    ASSERT_EQ(VelmoBrowserSetUserCount(kStart), 0);
    const std::string taker = testsupport::BinDir() + "/sequence_taker";
    auto run = [&] { return testsupport::RunProcess({taker, std::to_string(count)}); };
    auto first = std::async(std::launch::async, run);
    auto second = std::async(std::launch::async, run);
    std::multiset<uint32_t> numbers;
    for (const testsupport::ProcessResult& r : {first.get(), second.get()}) {
      ASSERT_EQ(r.exitCode, 0) << r.err;
      std::istringstream lines(r.out);
      for (uint32_t n = 0; lines >> n;) numbers.insert(n);
    }
    const uint32_t taken = 2u * static_cast<uint32_t>(count);
    ASSERT_EQ(numbers.size(), taken);
    EXPECT_EQ(std::set<uint32_t>(numbers.begin(), numbers.end()).size(), taken)
        << "a number was handed out twice";
    EXPECT_EQ(*numbers.begin(), kStart + 1);
    EXPECT_EQ(*numbers.rbegin(), kStart + taken);
    EXPECT_EQ(exchangetest::StoredCounter(), kStart + taken);
  }
}

}  // namespace
