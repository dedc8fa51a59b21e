// Store files that are not the user's own, in the user's private folder: a
// settings.db or cookies.db, or one of SQLite's files beside it, that group
// or others may write, that has a second name, that another user owns, or
// that is no regular file. Such a store is used for nothing, through the
// library's own functions: nothing is read from it or written to it, and
// once the user puts it right, what it held is there. Cases that hand a file
// to another user (uid 65534) need root.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempProfile.h"
#include "velmo/VelmoBrowser.h"
#include "velmo/VelmoWeb.h"

namespace {

using testsupport::ReadFile;
using testsupport::RunProcess;

constexpr uid_t kOtherUser = 65534;

bool IsRoot() { return geteuid() == 0; }

std::string CookieTool() { return testsupport::BinDir() + "/cookie_tool"; }

std::string StoredCookies() {
  const testsupport::ProcessResult r =
      RunProcess({CookieTool(), "get", "http://www.norvane.example/"});
  return r.exitCode == 0 ? r.out : r.err;
}

// One of the two stores, as its user sees it.
struct Store {
  const char* name;
  std::string (*path)(const std::string& root);
  // A sound store holding 4242, made by another process, which leaves one
  // whole file when it exits.
  bool (*make)();
  void (*expectRefused)();
  void (*expectHolds4242)();
};

const Store kStores[] = {
    {"settings", [](const std::string& root) { return root + "/config/velmo/settings.db"; },
     [] {
       return testsupport::Velmo({"id", "set", "4242"}).exitCode == 0;
     },
     [] {
       uint32_t id = 5;
       EXPECT_EQ(VelmoBrowserGetUserId(&id), E_STORE);
       EXPECT_EQ(id, 5u) << "nothing is read";
       EXPECT_EQ(VelmoBrowserSetUserId(6), E_STORE);
       EXPECT_EQ(VelmoBrowserSetUserCount(6), E_STORE);
     },
     [] {
       uint32_t id = 0;
       EXPECT_EQ(VelmoBrowserGetUserId(&id), 0);
       EXPECT_EQ(id, 4242u);
     }},
    {"cookies", [](const std::string& root) { return root + "/data/velmo/cookies.db"; },
     [] {
       return RunProcess({CookieTool(), "set", "http://www.norvane.example/", "Norvane",
                          "4242;expires=Sat, 01-Jan-2050 00:00:00 GMT"})
                  .exitCode == 0;
     },
     [] {
       CVelmoWeb().SetCookies();
       const std::string stored = StoredCookies();
       EXPECT_NE(stored.find("error 12004"), std::string::npos) << stored;
     },
     [] { EXPECT_EQ(StoredCookies(), "Norvane=4242\n"); }},
};

struct FileState {
  bool exists = false;
  struct stat info {};
  std::string bytes;
};

FileState StateOf(const std::string& path) {
  FileState state;
  state.exists = lstat(path.c_str(), &state.info) == 0;
  if (state.exists && S_ISREG(state.info.st_mode)) state.bytes = ReadFile(path);
  return state;
}

void ExpectUnchanged(const FileState& before, const std::string& path) {
  const FileState after = StateOf(path);
  ASSERT_EQ(after.exists, before.exists) << path;
  if (!after.exists) return;
  EXPECT_EQ(after.info.st_ino, before.info.st_ino) << path;
  EXPECT_EQ(after.info.st_mode, before.info.st_mode) << path;
  EXPECT_EQ(after.info.st_uid, before.info.st_uid) << path;
  EXPECT_EQ(after.info.st_nlink, before.info.st_nlink) << path;
  EXPECT_EQ(after.bytes, before.bytes) << path;
}

bool Chown(const std::string& path, uid_t user) { return chown(path.c_str(), user, user) == 0; }

bool Plant(const std::string& path, mode_t mode) {
  testsupport::WriteFile(path, "");
  return chmod(path.c_str(), mode) == 0;
}

TEST(ForeignStoreFiles, AStoreOrJournalThatIsNotTheUsersOwnIsUsedForNothing) {
  const struct Case {
    const char* what;
    bool needsRoot;
    const char* watched;  // the file spoiled: the store (""), or one beside it
    // `db` is the store file, `root` the profile's folder.
    bool (*spoil)(const std::string& db, const std::string& root);
    // What the user does to put it right; null where the store is not the
    // user's to keep.
    bool (*mend)(const std::string& db, const std::string& root);
  } cases[] = {
      {"store writable by group", false, "",
       [](const std::string& db, const std::string&) { return chmod(db.c_str(), 0620) == 0; },
       [](const std::string& db, const std::string&) { return chmod(db.c_str(), 0600) == 0; }},
      {"store writable by others", false, "",
       [](const std::string& db, const std::string&) { return chmod(db.c_str(), 0606) == 0; },
       [](const std::string& db, const std::string&) { return chmod(db.c_str(), 0600) == 0; }},
      {"store with a second hard link", false, "",
       [](const std::string& db, const std::string& root) {
         return link(db.c_str(), (root + "/second").c_str()) == 0;
       },
       [](const std::string&, const std::string& root) {
         return unlink((root + "/second").c_str()) == 0;
       }},
      {"store owned by another user", true, "",
       [](const std::string& db, const std::string&) { return Chown(db, kOtherUser); },
       [](const std::string& db, const std::string&) { return Chown(db, geteuid()); }},
      {"store a hard link to another user's 0666 file", true, "",
       [](const std::string& db, const std::string& root) {
         const std::string theirs = root + "/theirs";
         return rename(db.c_str(), theirs.c_str()) == 0 && Chown(theirs, kOtherUser) &&
                chmod(theirs.c_str(), 0666) == 0 && link(theirs.c_str(), db.c_str()) == 0;
       },
       nullptr},
      {"-wal writable by group", false, "-wal",
       [](const std::string& db, const std::string&) { return Plant(db + "-wal", 0620); },
       [](const std::string& db, const std::string&) {
         return unlink((db + "-wal").c_str()) == 0;
       }},
      {"-wal a hard link", false, "-wal",
       [](const std::string& db, const std::string& root) {
         return Plant(root + "/wal", 0600) &&
                link((root + "/wal").c_str(), (db + "-wal").c_str()) == 0;
       },
       [](const std::string& db, const std::string&) {
         return unlink((db + "-wal").c_str()) == 0;
       }},
      {"-wal owned by another user", true, "-wal",
       [](const std::string& db, const std::string&) {
         return Plant(db + "-wal", 0600) && Chown(db + "-wal", kOtherUser);
       },
       [](const std::string& db, const std::string&) {
         return unlink((db + "-wal").c_str()) == 0;
       }},
      {"-shm writable by others", false, "-shm",
       [](const std::string& db, const std::string&) { return Plant(db + "-shm", 0666); },
       [](const std::string& db, const std::string&) {
         return unlink((db + "-shm").c_str()) == 0;
       }},
      {"-journal a symbolic link", false, "-journal",
       [](const std::string& db, const std::string& root) {
         return Plant(root + "/journal", 0600) &&
                symlink((root + "/journal").c_str(), (db + "-journal").c_str()) == 0;
       },
       [](const std::string& db, const std::string&) {
         return unlink((db + "-journal").c_str()) == 0;
       }},
      {"-journal a FIFO", false, "-journal",
       [](const std::string& db, const std::string&) {
         return mkfifo((db + "-journal").c_str(), 0600) == 0;
       },
       [](const std::string& db, const std::string&) {
         return unlink((db + "-journal").c_str()) == 0;
       }},
  };
  for (const Store& store : kStores) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(store.name) + ": " + c.what);
      if (c.needsRoot && !IsRoot()) continue;  // another user's file cannot be made
      testsupport::TempProfile profile;
      ASSERT_TRUE(store.make());
      const std::string db = store.path(profile.root());
      ASSERT_TRUE(c.spoil(db, profile.root()));
      const FileState storeBefore = StateOf(db);
      const FileState spoiledBefore = StateOf(db + c.watched);

      store.expectRefused();
      ExpectUnchanged(storeBefore, db);
      ExpectUnchanged(spoiledBefore, db + c.watched);
      if (c.mend == nullptr) continue;
      ASSERT_TRUE(c.mend(db, profile.root()));
      store.expectHolds4242();
    }
  }
}

// A store that stops being the user's own while a connection is open on it
// is left at its next use.
TEST(ForeignStoreFiles, AStoreOpenToOthersSinceItWasOpenedIsLeft) {
  testsupport::TempProfile profile;
  ASSERT_EQ(VelmoBrowserSetUserId(4242), 0);
  const std::string db = profile.settingsPath();
  ASSERT_EQ(chmod(db.c_str(), 0606), 0);
  kStores[0].expectRefused();
  ASSERT_EQ(chmod(db.c_str(), 0600), 0);
  kStores[0].expectHolds4242();
}

// SQLite makes its -wal and -shm files with the store's mode and owner:
// those pass, in this process and in another one that finds them.
TEST(ForeignStoreFiles, TheJournalFilesSqliteMakesPass) {
  testsupport::TempProfile profile;
  ASSERT_TRUE(kStores[0].make());
  const std::string db = profile.settingsPath();
  ASSERT_EQ(chmod(db.c_str(), 0640), 0);  // readable by group: still the user's own
  ASSERT_EQ(VelmoBrowserSetUserId(77), 0);
  for (const char* suffix : {"-wal", "-shm"}) {
    struct stat info {};
    ASSERT_EQ(lstat((db + suffix).c_str(), &info), 0) << suffix << " is in use";
    EXPECT_EQ(info.st_mode & 0777, 0640u) << suffix;
    EXPECT_EQ(info.st_uid, geteuid()) << suffix;
  }
  EXPECT_EQ(testsupport::Velmo({"id"}).out, "77\n") << "another process uses them too";
  ASSERT_EQ(testsupport::Velmo({"id", "set", "4242"}).exitCode, 0);
  kStores[0].expectHolds4242();
}

// Following the advice to put a folder open to others right must not hand
// the store to whoever put a file into it meanwhile.
TEST(ForeignStoreFiles, AFilePlantedWhileTheFolderWasOpenIsNotTakenOnceItIsClosed) {
  if (!IsRoot()) GTEST_SKIP() << "another user's file needs root";
  testsupport::TempProfile profile;
  const std::string folder = profile.root() + "/config/velmo";
  ASSERT_EQ(mkdir((profile.root() + "/config").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
  EXPECT_EQ(VelmoBrowserSetUserId(5), E_STORE) << "the folder is refused";
  EXPECT_TRUE(testsupport::NamesIn(folder).empty());

  // Another user plants a store of their choosing, readable by all.
  const std::string attacker = profile.root() + "/attacker";
  ASSERT_EQ(testsupport::Velmo({"id", "set", "4242"}, {"XDG_CONFIG_HOME=" + attacker}).exitCode, 0);
  const std::string db = profile.settingsPath();
  ASSERT_EQ(rename((attacker + "/velmo/settings.db").c_str(), db.c_str()), 0);
  ASSERT_EQ(chmod(db.c_str(), 0644), 0);
  ASSERT_TRUE(Chown(db, kOtherUser));
  ASSERT_EQ(chmod(folder.c_str(), 0755), 0);  // chmod go-w, as the user is told
  const FileState planted = StateOf(db);

  kStores[0].expectRefused();
  ExpectUnchanged(planted, db);
}

}  // namespace
