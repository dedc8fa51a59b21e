// The settings store when the disk turns hostile: a read-only file, a full
// disk, a file replaced by garbage or by something that is no file, rows
// that another program wrote, a store that another program holds locked.
// Each failure is a clear E_STORE and nothing stored before is lost.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/DevServerProcess.h"
#include "tests/support/SettingsLock.h"
#include "tests/support/TempProfile.h"

namespace {

using testsupport::ProcessResult;
using testsupport::ReadFile;
using testsupport::RunProcess;
using testsupport::Velmo;

void ExpectIdIs(const std::string& id) {
  const ProcessResult r = Velmo({"id"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, id + "\n");
}

void ExpectStoreFailure(const ProcessResult& r) {
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("E_STORE (0x800415EE)"), std::string::npos) << r.err;
}

void ExpectIntegrityOk(const std::string& database) {
  const ProcessResult r = RunProcess({"sqlite3", database, "PRAGMA integrity_check"});
  EXPECT_EQ(r.out, "ok\n") << r.err;
}

TEST(SettingsReliability, ReadOnlyFileKeepsItsValues) {
  testsupport::TempProfile profile;
  ASSERT_EQ(Velmo({"id", "set", "77"}).exitCode, 0);
  // Root ignores file modes; the immutable attribute holds for root too.
  const bool root = geteuid() == 0;
  const std::string db = profile.settingsPath();
  ASSERT_EQ(root ? RunProcess({"chattr", "+i", db}).exitCode : chmod(db.c_str(), 0400), 0);
  ExpectStoreFailure(Velmo({"id", "set", "5"}));
  ExpectStoreFailure(Velmo({"counter", "set", "5"}));
  ExpectIdIs("77");
  ASSERT_EQ(root ? RunProcess({"chattr", "-i", db}).exitCode : chmod(db.c_str(), 0600), 0);
  ExpectIdIs("77");
  ExpectIntegrityOk(db);
}

TEST(SettingsReliability, FullDiskFailsCleanly) {
  testsupport::TempProfile profile;
  ASSERT_EQ(Velmo({"id", "set", "77"}).exitCode, 0);
  // A file size limit stands in for a full disk; with SIGXFSZ ignored (the
  // disposition is inherited) writes past it fail with EFBIG.
  signal(SIGXFSZ, SIG_IGN);
  const std::string big(60000, 'a');
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"id", "set", "5"},
        {"settings", "set", "--hex", "global", "Big", big}}) {
    std::vector<std::string> limited = {"prlimit", "--fsize=16384", testsupport::BinDir() + "/velmo"};
    limited.insert(limited.end(), args.begin(), args.end());
    const ProcessResult r = RunProcess(limited);
    EXPECT_EQ(r.exitCode, 1) << args[0] << r.err;
  }
  signal(SIGXFSZ, SIG_DFL);
  ExpectIdIs("77");
  ExpectIntegrityOk(profile.settingsPath());
  EXPECT_EQ(Velmo({"settings", "get", "global", "Big"}).exitCode, 1);
}

TEST(SettingsReliability, GarbageFileIsReportedAndLeftInPlace) {
  struct Case {
    const char* what;
    std::string (*damage)(const std::string& original);
  };
  const Case cases[] = {
      {"garbage", [](const std::string&) { return std::string(20000, '\x42'); }},
      {"header with garbage pages",
       [](const std::string& original) {
         return original.substr(0, 100) + std::string(original.size() - 100, '\x5a');
       }},
  };
  for (const Case& c : cases) {
    testsupport::TempProfile profile;
    ASSERT_EQ(Velmo({"id", "set", "77"}).exitCode, 0);
    ASSERT_EQ(Velmo({"counter", "set", "5"}).exitCode, 0);
    // Overwritten in place by another program, once the writers have exited.
    const std::string damaged = c.damage(ReadFile(profile.settingsPath()));
    testsupport::WriteFile(profile.settingsPath(), damaged);
    ExpectStoreFailure(Velmo({"id"}));
    ExpectStoreFailure(Velmo({"id", "set", "5"}));
    EXPECT_EQ(ReadFile(profile.settingsPath()), damaged) << c.what << ": the damaged file must stay";
  }
}

// Opening a FIFO for reading waits for a writer; nothing but a regular file
// may be taken for the store, and no call may wait. `timeout` ends a call
// that hangs.
TEST(SettingsReliability, NoFileInPlaceOfTheStoreFailsAtOnce) {
  struct Case {
    const char* what;
    bool (*place)(const std::string& path, const std::string& folder);
  };
  const Case cases[] = {
      {"FIFO",
       [](const std::string& path, const std::string&) { return mkfifo(path.c_str(), 0600) == 0; }},
      {"symbolic link to a FIFO",
       [](const std::string& path, const std::string& folder) {
         return mkfifo((folder + "/fifo").c_str(), 0600) == 0 &&
                symlink((folder + "/fifo").c_str(), path.c_str()) == 0;
       }},
      // A link is not the store, whatever it points to.
      {"symbolic link to a store",
       [](const std::string& path, const std::string& folder) {
         return symlink((folder + "/store.db").c_str(), path.c_str()) == 0;
       }},
      {"folder",
       [](const std::string& path, const std::string&) { return mkdir(path.c_str(), 0700) == 0; }},
      // Creating a device node needs root.
      {"character device",
       [](const std::string& path, const std::string&) {
         return geteuid() == 0 && mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
       }},
  };
  for (const Case& c : cases) {
    testsupport::TempProfile profile;
    ASSERT_EQ(Velmo({"id", "set", "77"}).exitCode, 0);
    const std::string db = profile.settingsPath();
    const std::string moved = profile.root() + "/store.db";
    ASSERT_EQ(rename(db.c_str(), moved.c_str()), 0);
    const std::string stored = ReadFile(moved);
    if (!c.place(db, profile.root())) {
      EXPECT_NE(geteuid(), 0u) << c.what << ": cannot be made";
      continue;
    }
    struct stat before {};
    ASSERT_EQ(lstat(db.c_str(), &before), 0);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"id"}, {"id", "set", "5"}, {"counter", "set", "5"}}) {
      std::vector<std::string> limited = {"timeout", "20", testsupport::BinDir() + "/velmo"};
      limited.insert(limited.end(), args.begin(), args.end());
      const ProcessResult r = RunProcess(limited);
      EXPECT_EQ(r.exitCode, 1) << c.what << ": velmo " << args[0] << " " << r.err;
      EXPECT_NE(r.err.find("E_STORE (0x800415EE)"), std::string::npos) << c.what << r.err;
    }
    const ProcessResult list =
        RunProcess({"timeout", "20", testsupport::BinDir() + "/velmo", "settings", "list"});
    EXPECT_EQ(list.exitCode, 1) << c.what << list.err;
    struct stat after {};
    ASSERT_EQ(lstat(db.c_str(), &after), 0) << c.what;
    EXPECT_EQ(after.st_ino, before.st_ino) << c.what << ": left in place";
    EXPECT_EQ(after.st_mode, before.st_mode) << c.what;
    EXPECT_EQ(ReadFile(moved), stored) << c.what;
  }
}

// Another program may have written rows that are no settings values: a
// NULL or a number as key or name, values of other types.
TEST(SettingsReliability, ListSurvivesAnyRow) {
  testsupport::TempProfile profile;
  ASSERT_EQ(Velmo({"settings", "set", "global", "Sound", "5"}).exitCode, 0);
  // A table with a rowid allows NULL in its key columns.
  const ProcessResult rebuilt = RunProcess(
      {"sqlite3", profile.settingsPath(),
       "CREATE TABLE loose(key, name, value, PRIMARY KEY(key, name));"
       "INSERT INTO loose SELECT * FROM settings; DROP TABLE settings;"
       "ALTER TABLE loose RENAME TO settings;"
       "INSERT INTO settings VALUES (NULL, 'NullKey', 1), ('global', NULL, 2),"
       " (7, 'NumberKey', 3), ('global', 8, 4), (x'00ff', 'BlobKey', 5),"
       " ('global', 'NullValue', NULL), ('global', 'Negative', -1), ('global', 'Real', 1.5);"});
  ASSERT_EQ(rebuilt.exitCode, 0) << rebuilt.err;
  const ProcessResult r = Velmo({"settings", "list"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "global\tSound\tnumber\t5\n");
  EXPECT_NE(r.err.find("left out 8 row(s)"), std::string::npos) << r.err;
  // The other commands go on working on the same file.
  EXPECT_EQ(Velmo({"settings", "get", "global", "Sound"}).out, "5\n");
  EXPECT_EQ(Velmo({"id", "set", "77"}).exitCode, 0);
  ExpectIdIs("77");
}

// A store that another program holds locked past the busy timeout cannot be
// read or written now; it is not damaged. No request is sent, and the
// installation's identity stays as it was: the registration and server
// guess reset only a missing or damaged id. With the write lock held, the
// reads go on, but no sequence number can be taken: the program holding the
// lock may be taking the same one. With the whole file taken, the
// lock goes as soon as the call returns, or after 7 s: well after a read
// gives up (a new connection waits out the busy timeout twice, about 4 s),
// while a reset's write would still be waiting.
TEST(SettingsReliability, ALockedStoreKeepsTheIdentity) {
  testsupport::TempProfile profile;
  testsupport::DevServerProcess server;
  server.UseAsProxy();
  ASSERT_EQ(Velmo({"register", "hello"}).exitCode, 0);
  const ProcessResult id = Velmo({"id"});
  ASSERT_EQ(id.exitCode, 0);
  auto counter = [] { return Velmo({"settings", "get", "Network", "NVBR1"}).out; };
  const std::string counterBefore = counter();
  const std::string logBefore = server.AccessLog();
  struct Case {
    const char* what;
    testsupport::SettingsLock::Mode mode;
    int holdMs;
  };
  const Case cases[] = {{"write lock", testsupport::SettingsLock::Mode::kWrite, 0},
                        {"whole file", testsupport::SettingsLock::Mode::kExclusive, 7000}};
  for (const Case& c : cases) {
    for (const char* request : {"register", "stats", "guess"}) {
      {
        testsupport::SettingsLock lock(profile.settingsPath(), c.mode, c.holdMs);
        ExpectStoreFailure(Velmo({request, "while locked"}));
      }
      EXPECT_EQ(Velmo({"id"}).out, id.out) << c.what << ", " << request;
      EXPECT_EQ(counter(), counterBefore) << c.what << ", " << request;
    }
  }
  EXPECT_EQ(server.AccessLog(), logBefore) << "no request went out";
  EXPECT_EQ(Velmo({"stats", "after the lock"}).exitCode, 0);
}

}  // namespace
