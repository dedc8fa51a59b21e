// The settings store shared by processes: concurrent writers lose nothing.
#include <gtest/gtest.h>

#include <future>
#include <string>

#include "provider/VelmoReg.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempProfile.h"

namespace {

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
      uint32_t value = 0xFFFFFFFFu;
      const std::string name = prefix + std::to_string(i);
      ASSERT_GE(VELMOREG()->GetProfileLongValue(nullptr, name.c_str(), &value, 0), 0) << name;
      EXPECT_EQ(value, static_cast<uint32_t>(i));
    }
  }
}

}  // namespace
