// What the SQLite settings store does beyond the store's contract
// (tests/contract/SettingsStoreContract.cpp): file permissions, $BROWSER,
// damaged files, another process's write lock, and the identity counter under
// concurrency on the real file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "exchange/IdentityStore.h"
#include "nvutils/SettingsDatabase.h"
#include "provider/VelmoReg.h"
#include "tests/support/SequenceThreads.h"
#include "tests/support/SettingsLock.h"
#include "tests/support/TempProfile.h"
#include "velmo/VelmoBrowser.h"

namespace {

using testsupport::ReadFile;
using testsupport::TempProfile;

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? (info.st_mode & 0777) : 0;
}

TEST(SettingsStoreSqlite, TheFirstWriteMakesPrivateFiles) {
  TempProfile profile;
  ASSERT_GE(VELMOREG()->SetProfileLongValue(nullptr, "AffID", 7), 0);
  EXPECT_EQ(ModeOf(profile.root() + "/config/velmo"), 0700u);
  EXPECT_EQ(ModeOf(profile.settingsPath()), 0600u);
}

TEST(SettingsStoreSqlite, BrowserFromSettingOrEnvironment) {
  TempProfile profile;
  struct Case {
    const char* browserVariable;  // null: unset
    bool found;
    const char* program;
  };
  const Case cases[] = {{nullptr, false, ""},
                        {"firefox:chromium", true, "firefox"},
                        {"/usr/bin/firefox", true, "/usr/bin/firefox"},
                        {"firefox %s", false, ""},
                        {"", false, ""}};
  for (const Case& c : cases) {
    if (c.browserVariable != nullptr) {
      setenv("BROWSER", c.browserVariable, 1);
    } else {
      unsetenv("BROWSER");
    }
    std::string program;
    EXPECT_EQ(VELMOREG()->GetDefaultWebBrowser(program) >= 0, c.found) << c.browserVariable;
    EXPECT_EQ(program, c.program);
  }
  nvutils::SettingValue text;
  text.bytes = "/opt/browser";
  ASSERT_GE(nvutils::SettingsDatabase::Instance().Write("global", "WebBrowser", text), 0);
  std::string program;
  EXPECT_GE(VELMOREG()->GetDefaultWebBrowser(program), 0);
  EXPECT_EQ(program, "/opt/browser");
  unsetenv("BROWSER");
}

// A damaged file fails every operation and is left exactly as it was: never
// a crash, and never an empty store put in its place. (Damage past the file
// header, while the journal still holds frames, is the journal's to mend;
// the process tests cover it with the journal emptied at exit.)
TEST(SettingsStoreSqlite, DamagedFilesFailWithoutLosingThem) {
  TempProfile profile;
  ASSERT_EQ(VelmoBrowserSetUserId(1234), 0);
  for (int i = 0; i < 50; ++i) {
    ASSERT_GE(VELMOREG()->SetProfileLongValue("Bulk", ("v" + std::to_string(i)).c_str(), i), 0);
  }
  const std::string original = ReadFile(profile.settingsPath());
  ASSERT_GT(original.size(), 100u);
  struct Case {
    const char* what;
    std::string content;
  };
  const Case cases[] = {{"garbage", std::string(8192, 'x')},
                        {"empty", ""},
                        {"truncated header", original.substr(0, 50)},
                        {"cut inside a page", original.substr(0, original.size() - 1000)}};
  for (const Case& c : cases) {
    // Replace the file with a new one, as another program would.
    unlink(profile.settingsPath().c_str());
    testsupport::WriteFile(profile.settingsPath(), c.content);
    uint32_t id = 0;
    EXPECT_EQ(VelmoBrowserGetUserId(&id), E_STORE) << c.what;
    EXPECT_EQ(VelmoBrowserSetUserId(5), E_STORE) << c.what;
    EXPECT_EQ(ReadFile(profile.settingsPath()), c.content) << c.what;
  }
}

// Another process's write lock makes writes and updates unavailable, not
// failed: the caller keeps what it has and tries again later.
TEST(SettingsStoreSqlite, AnotherProcesssLockIsUnavailable) {
  TempProfile profile;
  CVelmoReg* store = VELMOREG();
  unsigned char* data = nullptr;
  uint32_t size = 0;
  ASSERT_GE(store->SetProfileLongValue("Network", "Number", 5), 0);
  unsigned char record[8] = {1};
  {
    // Another process holds the write lock past the busy timeout.
    testsupport::SettingsLock lock(profile.settingsPath(), testsupport::SettingsLock::Mode::kWrite);
    EXPECT_EQ(store->SetBinaryValue("Network", "NVBR2", record, 8, nullptr),
              nvutils::kStoreUnavailable);
    EXPECT_EQ(store->BeginUpdate(), nvutils::kStoreUnavailable);
    EXPECT_EQ(store->GetBinaryValue("Network", "NVBR2", &data, &size, 1, nullptr),
              nvutils::kNotFound) << "readers go on";
  }
  EXPECT_EQ(data, nullptr);
  ASSERT_GE(store->BeginUpdate(), 0) << "once the lock is gone";
  EXPECT_GE(store->SetBinaryValue("Network", "NVBR2", record, 8, nullptr), 0);
  EXPECT_GE(store->EndUpdate(), 0);
}

TEST(SettingsStoreSqlite, ConcurrentNextSequenceOnTheRealFile) {
  TempProfile profile;
  ASSERT_EQ(VelmoBrowserSetUserCount(0), 0);
  constexpr int kThreads = 8;
  constexpr int kCalls = 200;
  const std::vector<uint32_t> all = testsupport::SequencesFromThreads(kThreads, kCalls);
  ASSERT_EQ(all.size(), static_cast<std::size_t>(kThreads * kCalls));
  for (std::size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], i + 1);
  uint32_t next = 0;
  ASSERT_EQ(velmo::NextSequence(&next), 0);
  EXPECT_EQ(next, static_cast<uint32_t>(kThreads * kCalls + 1));
}

}  // namespace
