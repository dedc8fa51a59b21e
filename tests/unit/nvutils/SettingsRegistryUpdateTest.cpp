// The update of the registry settings store (BeginUpdate to EndUpdate) as
// one step: between the threads of a process, and between processes through
// the store's named mutex, with real helper processes
// (settings_update_tool.exe) on the same registry.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <thread>
#include <vector>

#include "provider/VelmoReg.h"
#include "tests/support/windows/RegistryStore.h"
#include "tests/support/windows/WindowsProcess.h"

namespace {

using testsupport::ChildProcess;
using testsupport::FreshRegistryStore;
using testsupport::NamedEvent;

// One read-increment-write of Test/Counter in an update, as NextSequence
// does with its record; 0 when a step failed.
uint32_t TakeNumber() {
  CVelmoReg* reg = VELMOREG();
  if (reg->BeginUpdate() < 0) return 0;
  uint32_t counter = 0;
  const bool read = reg->GetProfileLongValue("Test", "Counter", &counter, 0) >= 0;
  const bool written = read && reg->SetProfileLongValue("Test", "Counter", counter + 1) >= 0;
  const bool ended = reg->EndUpdate() >= 0;
  return read && written && ended ? counter + 1 : 0;
}

// 1..count, the numbers that `count` updates must have taken between them.
std::vector<uint32_t> OneTo(std::size_t count) {
  std::vector<uint32_t> numbers(count);
  for (std::size_t i = 0; i < count; ++i) numbers[i] = static_cast<uint32_t>(i + 1);
  return numbers;
}

std::vector<uint32_t> NumbersIn(const std::string& text) {
  std::vector<uint32_t> numbers;
  std::istringstream lines(text);
  uint32_t number = 0;
  while (lines >> number) numbers.push_back(number);
  return numbers;
}

TEST(SettingsRegistryUpdate, UpdatesDoNotNestAndEndOnTheirOwnThread) {
  FreshRegistryStore store;
  CVelmoReg* reg = VELMOREG();
  ASSERT_GE(reg->SetProfileLongValue("Test", "Counter", 0), 0);
  EXPECT_LT(reg->EndUpdate(), 0) << "no update is open";
  ASSERT_GE(reg->BeginUpdate(), 0);
  EXPECT_EQ(reg->BeginUpdate(), nvutils::kBadArguments);
  int32_t otherThreadsEnd = 0;
  std::thread([&] { otherThreadsEnd = VELMOREG()->EndUpdate(); }).join();
  EXPECT_EQ(otherThreadsEnd, nvutils::kBadArguments);
  // The update's own thread reads and writes in it.
  EXPECT_GE(reg->SetProfileLongValue("Test", "Counter", 1), 0);
  uint32_t value = 0;
  EXPECT_GE(reg->GetProfileLongValue("Test", "Counter", &value, 0), 0);
  EXPECT_EQ(value, 1u);
  EXPECT_GE(reg->EndUpdate(), 0);
  EXPECT_LT(reg->EndUpdate(), 0);
  EXPECT_GE(reg->BeginUpdate(), 0) << "the store's lock was given back";
  EXPECT_GE(reg->EndUpdate(), 0);
}

TEST(SettingsRegistryUpdate, ThreadsTakeDistinctNumbers) {
  FreshRegistryStore store;
  ASSERT_GE(VELMOREG()->SetProfileLongValue("Test", "Counter", 0), 0);
  constexpr int kThreads = 4;
  constexpr int kCalls = 100;
  std::vector<std::vector<uint32_t>> taken(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&taken, t] {
      for (int i = 0; i < kCalls; ++i) taken[t].push_back(TakeNumber());
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::vector<uint32_t> all;
  for (const auto& numbers : taken) all.insert(all.end(), numbers.begin(), numbers.end());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, OneTo(kThreads * kCalls));
}

// Two processes, started together, each taking numbers in updates: no
// number is taken twice and none is lost.
TEST(SettingsRegistryUpdate, TwoProcessesTakeDistinctNumbers) {
  FreshRegistryStore store;
  ASSERT_GE(VELMOREG()->SetProfileLongValue("Test", "Counter", 0), 0);
  constexpr int kCalls = 300;
  testsupport::TempFolder folder;
  NamedEvent go;
  const std::string tool = testsupport::ProgramBesideThis("settings_update_tool.exe");
  const std::string outputs[] = {folder.path() + "\\first", folder.path() + "\\second"};
  ChildProcess first(tool, {"count", std::to_string(kCalls), outputs[0], go.name()});
  ChildProcess second(tool, {"count", std::to_string(kCalls), outputs[1], go.name()});
  ASSERT_TRUE(first.started() && second.started());
  go.Set();
  EXPECT_EQ(first.WaitForExit(60000), 0);
  EXPECT_EQ(second.WaitForExit(60000), 0);

  std::vector<uint32_t> all;
  for (const std::string& output : outputs) {
    const std::vector<uint32_t> numbers = NumbersIn(testsupport::ReadWholeFile(output));
    EXPECT_EQ(numbers.size(), static_cast<std::size_t>(kCalls)) << output;
    all.insert(all.end(), numbers.begin(), numbers.end());
  }
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, OneTo(2 * kCalls));
  uint32_t counter = 0;
  EXPECT_GE(VELMOREG()->GetProfileLongValue("Test", "Counter", &counter, 0), 0);
  EXPECT_EQ(counter, 2u * kCalls);
}

// While another process holds an update, writes and updates here wait for
// it up to the busy timeout and then fail as unavailable, keeping what is
// stored; reads go on. A holder that is killed leaves the lock abandoned,
// and the store serves at once.
TEST(SettingsRegistryUpdate, AnotherProcessesUpdateHoldsOffWritesNotReads) {
  FreshRegistryStore store;
  CVelmoReg* reg = VELMOREG();
  unsigned char record[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_GE(reg->SetBinaryValue("Network", "NVBR2", record, 8, nullptr), 0);
  const std::string tool = testsupport::ProgramBesideThis("settings_update_tool.exe");
  {
    NamedEvent ready;
    NamedEvent release;
    ChildProcess holder(tool, {"hold", ready.name(), release.name()});
    ASSERT_TRUE(holder.started());
    ASSERT_TRUE(ready.Wait(20000)) << "the holder did not open its update";

    unsigned char other[8] = {9};
    EXPECT_EQ(reg->SetBinaryValue("Network", "NVBR2", other, 8, nullptr),
              nvutils::kStoreUnavailable);
    EXPECT_EQ(reg->BeginUpdate(), nvutils::kStoreUnavailable);
    unsigned char* data = nullptr;
    uint32_t size = 0;
    ASSERT_GE(reg->GetBinaryValue("Network", "NVBR2", &data, &size, 1, nullptr), 0)
        << "readers go on";
    EXPECT_EQ(std::vector<unsigned char>(data, data + size),
              std::vector<unsigned char>(record, record + 8));
    ::operator delete(data);

    release.Set();
    EXPECT_EQ(holder.WaitForExit(20000), 0);
  }
  ASSERT_GE(reg->BeginUpdate(), 0);
  EXPECT_GE(reg->EndUpdate(), 0);

  NamedEvent ready;
  NamedEvent never;
  ChildProcess killed(tool, {"hold", ready.name(), never.name()});
  ASSERT_TRUE(killed.started());
  ASSERT_TRUE(ready.Wait(20000));
  killed.Terminate();
  ASSERT_GE(reg->BeginUpdate(), 0) << "the killed holder's lock was not taken over";
  EXPECT_GE(reg->SetProfileLongValue("Test", "After", 1), 0);
  EXPECT_GE(reg->EndUpdate(), 0);
}

}  // namespace
