// The cookie store shared by processes: what one process sets another reads,
// concurrent writers lose nothing, a killed writer leaves a sound store, and
// a store another program overwrote is refused.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempProfile.h"

namespace {

const std::string& Tool() {
  static const std::string tool = testsupport::BinDir() + "/cookie_tool";
  return tool;
}

// The name of every cookie in the store, read by another process.
std::multiset<std::string> StoredNames() {
  const auto listed = testsupport::RunProcess({Tool(), "names"});
  EXPECT_EQ(listed.exitCode, 0) << listed.err;
  std::multiset<std::string> names;
  std::istringstream in(listed.out);
  std::string name;
  while (std::getline(in, name)) names.insert(name);
  return names;
}

TEST(CookieProcesses, WhatOneProcessSetsTheNextReads) {
  testsupport::TempProfile profile;
  const auto set = testsupport::RunProcess(
      {Tool(), "set", "http://www.norvane.example", "Norvane", "42;expires=Sat, 01-Jan-2050 00:00:00 GMT"});
  ASSERT_EQ(set.exitCode, 0) << set.err;
  const auto session = testsupport::RunProcess({Tool(), "set", "http://www.norvane.example", "s", "1"});
  ASSERT_EQ(session.exitCode, 0) << session.err;
  const auto get = testsupport::RunProcess({Tool(), "get", "http://www.norvane.example/page.asp"});
  ASSERT_EQ(get.exitCode, 0) << get.err;
  EXPECT_EQ(get.out, "Norvane=42\n") << "the session cookie ended with its process";
  // Each process closed the store as it ended, and the last one moved the
  // journal into the file: what stays is one whole file.
  EXPECT_NE(access((profile.root() + "/data/velmo/cookies.db-wal").c_str(), F_OK), 0);
}

TEST(CookieProcesses, TwoWritersAtOnceKeepEveryCookie) {
  testsupport::TempProfile profile;
  constexpr int kCount = 150;
  auto first = std::async(std::launch::async, [&] {
    return testsupport::RunProcess({Tool(), "fill", "a", std::to_string(kCount)});
  });
  auto second = std::async(std::launch::async, [&] {
    return testsupport::RunProcess({Tool(), "fill", "b", std::to_string(kCount)});
  });
  const auto a = first.get();
  const auto b = second.get();
  ASSERT_EQ(a.exitCode, 0) << a.err;
  ASSERT_EQ(b.exitCode, 0) << b.err;
  const std::multiset<std::string> names = StoredNames();
  EXPECT_EQ(names.size(), 2u * kCount);
  for (const char* prefix : {"a", "b"}) {
    for (int i = 0; i < kCount; ++i) {
      EXPECT_EQ(names.count(prefix + std::to_string(i)), 1u) << prefix << i;
    }
  }
}

// A writer killed at a random moment of its run: every cookie it reported
// stored is there, and the store opens for reading and writing.
TEST(CookieProcesses, AKilledWriterLeavesASoundStore) {
  testsupport::TempProfile profile;
  testsupport::Child writer({Tool(), "fill", "k", "100000"});

  // Read until a few hundred cookies are reported, then kill mid-run.
  std::vector<std::string> reported;
  while (reported.size() < 300) {
    std::optional<std::string> name = writer.ReadLine(std::chrono::seconds(60));
    ASSERT_TRUE(name) << "the writer stopped early";
    reported.push_back(std::move(*name));
  }
  writer.Kill(SIGKILL);
  ASSERT_EQ(writer.Wait().signal, SIGKILL);

  const std::multiset<std::string> names = StoredNames();
  for (const std::string& name : reported) EXPECT_EQ(names.count(name), 1u) << name;
  const auto more =
      testsupport::RunProcess({Tool(), "set", "http://www.k0.example/", "after", "1;max-age=60"});
  EXPECT_EQ(more.exitCode, 0) << more.err;
}

// Another program that keeps the store open, so that a writer's exit leaves
// its frames in cookies.db-wal (the last connection to close would move them
// into the file). It never moves them itself.
class OpenReader {
 public:
  explicit OpenReader(const std::string& store) {
    if (sqlite3_open_v2(store.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
        sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr) != SQLITE_OK ||
        sqlite3_exec(db_, "SELECT COUNT(*) FROM cookies", nullptr, nullptr, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << "cannot read " << store << ": " << sqlite3_errmsg(db_);
    }
  }
  ~OpenReader() { sqlite3_close(db_); }
  OpenReader(const OpenReader&) = delete;
  OpenReader& operator=(const OpenReader&) = delete;

 private:
  sqlite3* db_ = nullptr;
};

// The store overwritten in place by another program while cookies.db-wal
// still holds the last writer's frames: SQLite would lay those frames over
// whatever is under the name, so only the file's own header can tell. Every
// use fails as damage, and the file stays. (Pages damaged behind a sound
// header are the journal's to mend.)
TEST(CookieProcesses, AStoreOverwrittenByAnotherProgramFailsClearlyAndIsKept) {
  struct Case {
    const char* what;
    std::string (*damage)(const std::string& original);
  };
  const Case cases[] = {
      {"garbage", [](const std::string&) { return std::string(20000, '\x42'); }},
      {"header cut short", [](const std::string& original) { return original.substr(0, 60); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempProfile profile;
    const std::string store = profile.root() + "/data/velmo/cookies.db";
    const auto made = testsupport::RunProcess(
        {Tool(), "set", "http://www.norvane.example", "Norvane", "41;max-age=600"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    OpenReader reader(store);
    const auto set = testsupport::RunProcess(
        {Tool(), "set", "http://www.norvane.example", "Norvane", "42;max-age=600"});
    ASSERT_EQ(set.exitCode, 0) << set.err;
    ASSERT_FALSE(testsupport::ReadFile(store + "-wal").empty());

    const std::string damaged = c.damage(testsupport::ReadFile(store));
    testsupport::WriteFile(store, damaged);
    const auto get = testsupport::RunProcess({Tool(), "get", "http://www.norvane.example/"});
    EXPECT_EQ(get.exitCode, 1) << get.out;
    EXPECT_NE(get.err.find("error 1392: the cookie store " + store + " is damaged"),
              std::string::npos)
        << get.err;
    const auto again = testsupport::RunProcess(
        {Tool(), "set", "http://www.norvane.example", "Norvane", "43;max-age=600"});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.err.find("error 1392"), std::string::npos) << again.err;
    EXPECT_EQ(testsupport::ReadFile(store), damaged) << "the damaged file must stay";
  }
}

}  // namespace
