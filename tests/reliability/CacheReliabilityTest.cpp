// The content cache and the private folders when the profile turns hostile:
// a FIFO, a folder or a symbolic link in place of a cache file, and folders
// that other users may write to or that belong to someone else. Each fails at
// once with the failing store's own code, fetches nothing and publishes
// nothing. And the cache under a hostile server: it never grows past its cap.
// Downloads run as `velmo download` under timeout(1), so a download that
// blocks fails the test instead of hanging it.
#include <dirent.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/DevServerProcess.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempProfile.h"
#include "tests/support/TransferFixture.h"

namespace {

using testsupport::NamesIn;
using testsupport::ProcessResult;
using testsupport::RunProcess;
using testsupport::Script;

constexpr const char* kDownloadFailure = "INET_E_DOWNLOAD_FAILURE (0x800C0008)";

// The file type bits of `path` itself (not following a link); 0 when absent.
mode_t TypeOf(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

std::size_t CountOf(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

// The served items' folder, made before the server that serves it starts.
std::string MadeFolder(const std::string& path) {
  mkdir(path.c_str(), 0700);
  return path;
}

class CacheReliability : public ::testing::Test {
 protected:
  CacheReliability() {
    server_.UseAsProxy();
    testsupport::WriteFile(items_ + "/12", "item twelve");
  }

  // `velmo download 12` in a child that timeout(1) stops after 30 s (exit
  // status 124), far beyond what a download from the loopback server takes.
  static ProcessResult Download() {
    return RunProcess({"timeout", "30", testsupport::BinDir() + "/velmo", "download", "12"});
  }
  std::size_t ContentRequests() const { return CountOf(server_.AccessLog(), "/content.asp"); }
  std::string CacheFolder() const { return profile_.root() + "/cache/velmo/content"; }

  // Downloads the item once; returns its content file's and record's paths.
  void DownloadOnce(std::string* content, std::string* record) {
    const ProcessResult r = Download();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    *content = r.out.substr(0, r.out.size() - 1);
    const std::string hash = content->substr(content->rfind('/') + 1, 32);
    *record = CacheFolder() + "/" + hash + ".record-v1";
    ASSERT_EQ(TypeOf(*record), S_IFREG);
  }

  // The next download fails at once: the cache's code, no request, nothing
  // new in the cache folder.
  void ExpectRefused(const std::string& what) {
    const std::set<std::string> before = NamesIn(CacheFolder());
    const std::size_t requests = ContentRequests();
    const ProcessResult r = Download();
    EXPECT_EQ(r.exitCode, 1) << what << " (124: the download blocked until timeout stopped it)\n"
                             << r.err;
    EXPECT_NE(r.err.find(kDownloadFailure), std::string::npos) << what << "\n" << r.err;
    EXPECT_EQ(r.out, "") << what;
    EXPECT_EQ(ContentRequests(), requests) << what << ": nothing is fetched";
    EXPECT_EQ(NamesIn(CacheFolder()), before) << what << ": nothing is published";
  }

  testsupport::TempProfile profile_;
  const std::string items_ = MadeFolder(profile_.root() + "/items");
  testsupport::DevServerProcess server_{{"--content-dir", items_}};
};

TEST_F(CacheReliability, ACacheFileThatIsNotARegularFileFailsAtOnceAndStays) {
  struct Case {
    const char* what;
    bool record;  // else the content file is replaced
    std::function<int(const std::string& path, const std::string& scratch)> replace;
    mode_t type;  // what stays in place
  };
  const Case cases[] = {
      {"FIFO as the record", true,
       [](const std::string& path, const std::string&) { return mkfifo(path.c_str(), 0600); },
       S_IFIFO},
      {"symbolic link to a FIFO as the record", true,
       [](const std::string& path, const std::string& scratch) {
         return mkfifo(scratch.c_str(), 0600) == 0 ? symlink(scratch.c_str(), path.c_str()) : -1;
       },
       S_IFLNK},
      {"folder as the record", true,
       [](const std::string& path, const std::string&) { return mkdir(path.c_str(), 0700); },
       S_IFDIR},
      {"FIFO as the content", false,
       [](const std::string& path, const std::string&) { return mkfifo(path.c_str(), 0600); },
       S_IFIFO},
      {"folder as the content", false,
       [](const std::string& path, const std::string&) { return mkdir(path.c_str(), 0700); },
       S_IFDIR},
      {"symbolic link to a file as the content", false,
       [](const std::string& path, const std::string& scratch) {
         testsupport::WriteFile(scratch, "item twelve");
         return symlink(scratch.c_str(), path.c_str());
       },
       S_IFLNK},
  };
  for (const Case& c : cases) {
    std::string content;
    std::string record;
    ASSERT_NO_FATAL_FAILURE(DownloadOnce(&content, &record)) << c.what;
    const std::string& path = c.record ? record : content;
    const std::string scratch = profile_.root() + "/scratch";
    ASSERT_EQ(unlink(path.c_str()), 0) << c.what;
    ASSERT_EQ(c.replace(path, scratch), 0) << c.what;
    ExpectRefused(c.what);
    EXPECT_EQ(TypeOf(path), c.type) << c.what << ": left for the user to remove";

    // Once it is gone, the item is downloaded again.
    testsupport::RemoveTree(path);
    testsupport::RemoveTree(scratch);
    const ProcessResult again = Download();
    EXPECT_EQ(again.exitCode, 0) << c.what << "\n" << again.err;
    EXPECT_EQ(testsupport::ReadFile(content), "item twelve") << c.what;
  }
}

// The cache's own folders are velmo/ and velmo/content/ under the cache base
// folder; the base folder itself is the user's and is not examined.
TEST_F(CacheReliability, ACacheFolderOthersMayWriteToIsRefused) {
  const std::string velmo = profile_.root() + "/cache/velmo";
  const struct Case {
    const char* folder;
    mode_t mode;
  } cases[] = {
      {"content", 0777}, {"content", 0770}, {"content", 0702}, {"content", 01777},
      {"velmo", 0777},   {"velmo", 0720},
  };
  for (const Case& c : cases) {
    const std::string folder = std::string(c.folder) == "velmo" ? velmo : CacheFolder();
    ASSERT_EQ(RunProcess({"mkdir", "-p", CacheFolder()}).exitCode, 0);
    ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
    char what[64];
    std::snprintf(what, sizeof what, "%s with mode %04o", c.folder, static_cast<unsigned>(c.mode));
    ExpectRefused(what);
    EXPECT_TRUE(NamesIn(CacheFolder()).empty());
    testsupport::RemoveTree(velmo);
  }

  // A folder that only its owner may write to serves as it is, whatever else
  // it lets others do; so does a shared base folder above the own ones.
  ASSERT_EQ(RunProcess({"mkdir", "-p", CacheFolder()}).exitCode, 0);
  ASSERT_EQ(chmod(CacheFolder().c_str(), 0755), 0);
  ASSERT_EQ(chmod((profile_.root() + "/cache").c_str(), 01777), 0);
  const ProcessResult r = Download();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  struct stat info {};
  ASSERT_EQ(stat(CacheFolder().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u) << "a folder found is used, not changed";
}

TEST_F(CacheReliability, AFolderOfAnotherUserIsRefused) {
  const passwd* nobody = getpwnam("nobody");
  if (geteuid() != 0 || nobody == nullptr) GTEST_SKIP() << "needs root and the user nobody";
  ASSERT_EQ(RunProcess({"mkdir", "-p", CacheFolder()}).exitCode, 0);
  ASSERT_EQ(chown(CacheFolder().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  ExpectRefused("content folder owned by nobody");
  ASSERT_EQ(chown(CacheFolder().c_str(), 0, 0), 0);
  ASSERT_EQ(chown((profile_.root() + "/cache/velmo").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  ExpectRefused("velmo folder owned by nobody");
}

// The settings and cookie stores make their folders through the same check,
// and each answers with its own failure code.
TEST(StoreFolderReliability, FoldersOthersMayWriteToFailWithEachStoresCode) {
  testsupport::TempProfile profile;
  const std::string config = profile.root() + "/config/velmo";
  const std::string data = profile.root() + "/data/velmo";
  ASSERT_EQ(RunProcess({"mkdir", "-p", config, data}).exitCode, 0);
  ASSERT_EQ(chmod(config.c_str(), 0777), 0);
  ASSERT_EQ(chmod(data.c_str(), 0777), 0);

  ProcessResult r = testsupport::Velmo({"id", "set", "5"});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("E_STORE (0x800415EE)"), std::string::npos) << r.err;
  r = RunProcess({testsupport::BinDir() + "/cookie_tool", "set", "http://www.norvane.example/",
                  "a", "1;max-age=600"});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("error 12004"), std::string::npos) << r.err;
  EXPECT_TRUE(NamesIn(config).empty()) << "no settings store is created";
  EXPECT_TRUE(NamesIn(data).empty()) << "no cookie store is created";

  ASSERT_EQ(chmod(config.c_str(), 0700), 0);
  EXPECT_EQ(testsupport::Velmo({"id", "set", "5"}).exitCode, 0);
}

// The folder is checked each time a store is opened, not only when its file
// is made: a store whose folder turned unsafe after it was written is not
// opened until the folder is put right, and loses nothing meanwhile.
TEST(StoreFolderReliability, AStoreWhoseFolderTurnedUnsafeFailsWithItsStoresCode) {
  const std::string tool = testsupport::BinDir() + "/cookie_tool";
  const std::string velmo = testsupport::BinDir() + "/velmo";
  const struct Store {
    const char* folder;  // under the profile
    std::vector<std::string> write;
    std::vector<std::string> read;
    const char* readBack;
    const char* failure;
  } stores[] = {
      {"config/velmo", {velmo, "id", "set", "5"}, {velmo, "id"}, "5\n", "E_STORE (0x800415EE)"},
      {"data/velmo",
       {tool, "set", "http://www.norvane.example/", "a", "1;max-age=600"},
       {tool, "get", "http://www.norvane.example/"},
       "a=1\n",
       "error 12004"},
  };
  const passwd* nobody = getpwnam("nobody");
  const struct Unsafe {
    const char* what;
    std::function<bool(const std::string& folder)> make;
  } unsafe[] = {
      {"writable by the group",
       [](const std::string& folder) { return chmod(folder.c_str(), 0770) == 0; }},
      {"writable by others",
       [](const std::string& folder) { return chmod(folder.c_str(), 0703) == 0; }},
      // Only root can give a folder to another user.
      {"of another user",
       [nobody](const std::string& folder) {
         return geteuid() == 0 && nobody != nullptr &&
                chown(folder.c_str(), nobody->pw_uid, nobody->pw_gid) == 0;
       }},
  };
  for (const Store& store : stores) {
    for (const Unsafe& u : unsafe) {
      SCOPED_TRACE(std::string(store.folder) + " " + u.what);
      testsupport::TempProfile profile;
      const std::string folder = profile.root() + "/" + store.folder;
      ASSERT_EQ(RunProcess(store.write).exitCode, 0);
      const std::set<std::string> files = NamesIn(folder);
      if (!u.make(folder)) {
        EXPECT_NE(geteuid(), 0u) << "cannot be made";
        continue;
      }
      for (const std::vector<std::string>* args : {&store.read, &store.write}) {
        const ProcessResult r = RunProcess(*args);
        EXPECT_EQ(r.exitCode, 1) << (*args)[1] << ": " << r.out << r.err;
        EXPECT_NE(r.err.find(store.failure), std::string::npos) << (*args)[1] << ": " << r.err;
      }
      EXPECT_EQ(NamesIn(folder), files) << "nothing is added or removed";

      ASSERT_EQ(chown(folder.c_str(), geteuid(), getegid()), 0);
      ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
      const ProcessResult r = RunProcess(store.read);
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(r.out, store.readBack);
    }
  }
}

// A hostile server behind many distinct items, each large, some of them far
// larger than the cache may hold: the cache never holds more than its cap,
// the most recent items stay whole, and the items that could never fit are
// refused without a trace. Then two processes download into the one cache at
// once, each item evicting older ones.
class CacheCapReliability : public ::testing::Test {
 protected:
  static constexpr std::size_t kCap = 2 << 20;
  static constexpr std::size_t kItemSize = 300 << 10;

  CacheCapReliability() {
    env_.Set("http_proxy", server_.Url().c_str())
        .Set("no_proxy", nullptr)
        .Set("VELMO_CACHE_MAX_BYTES", std::to_string(kCap).c_str());
  }

  static std::string BodyOf(const std::string& item) {
    std::string body = "item " + item + " ";
    body.resize(kItemSize, item.back());
    return body;
  }
  static std::vector<std::string> DownloadArgs(const std::string& item) {
    return {"timeout", "30", testsupport::BinDir() + "/velmo", "download", item};
  }
  std::string CacheFolder() const { return profile_.root() + "/cache/velmo/content"; }

  // The bytes of every file in the cache folder, and whether a temporary
  // file is among them.
  std::size_t FolderBytes(bool* temporary = nullptr) const {
    std::size_t bytes = 0;
    for (const std::string& name : NamesIn(CacheFolder())) {
      struct stat info {};
      if (lstat((CacheFolder() + "/" + name).c_str(), &info) == 0) {
        bytes += static_cast<std::size_t>(info.st_size);
      }
      if (temporary != nullptr && name.rfind(".part-", 0) == 0) *temporary = true;
    }
    return bytes;
  }

  testsupport::TempProfile profile_;
  testsupport::ScriptedServer server_;
  transfertest::ScopedEnvironment env_;
};

TEST_F(CacheCapReliability, AHostileServerCannotGrowTheCachePastItsCap) {
  const struct Refused {
    const char* what;
    Script script;
  } refused[] = {
      // Refused for its announced length; the stall would otherwise hold the
      // download until timeout(1) ends it.
      {"64 GiB announced", Script().Send(Script::Head(200, 64LL << 30)).Stall()},
      {"3 MiB without a length",
       transfertest::FramedResponse(transfertest::Framing::kCloseDelimited,
                                    std::string(3 << 20, 'h'))},
  };
  std::vector<std::string> paths;
  constexpr int kItems = 30;
  for (int i = 0; i < kItems; ++i) {
    const std::string item = std::to_string(i);
    server_.Enqueue(Script::Response(200, BodyOf(item)));
    const ProcessResult r = RunProcess(DownloadArgs(item));
    ASSERT_EQ(r.exitCode, 0) << item << ": " << r.err;
    paths.push_back(r.out.substr(0, r.out.size() - 1));
    EXPECT_EQ(testsupport::ReadFile(paths.back()), BodyOf(item)) << item;
    EXPECT_LE(FolderBytes(), kCap) << "after item " << item;

    const Refused& hostile = refused[i % 2];
    const std::set<std::string> before = NamesIn(CacheFolder());
    server_.Enqueue(hostile.script);
    const ProcessResult h = RunProcess(DownloadArgs("hostile" + item));
    EXPECT_EQ(h.exitCode, 1) << hostile.what << " (124: blocked until timeout stopped it)\n"
                             << h.err;
    EXPECT_NE(h.err.find(kDownloadFailure), std::string::npos) << hostile.what << "\n" << h.err;
    EXPECT_EQ(NamesIn(CacheFolder()), before) << hostile.what << ": nothing added or removed";
  }
  // Nine times the cap came: the oldest went, the latest stay whole.
  EXPECT_NE(testsupport::ReadFile(paths.front()), BodyOf("0"));
  for (int i = kItems - 3; i < kItems; ++i) {
    EXPECT_EQ(testsupport::ReadFile(paths[i]), BodyOf(std::to_string(i))) << i;
  }
}

TEST_F(CacheCapReliability, TwoProcessesDownloadingAtOnceKeepTheCapAndTheirFiles) {
  server_.SetDefault(Script::Response(200, BodyOf("shared")));
  for (int round = 0; round < 12; ++round) {
    testsupport::ChildOptions options;
    options.captureStderr = true;
    testsupport::Child first(DownloadArgs("a" + std::to_string(round)), options);
    testsupport::Child second(DownloadArgs("b" + std::to_string(round)), options);
    for (testsupport::Child* child : {&first, &second}) {
      std::string out;
      std::string err;
      child->ReadToEnd(&out, &err);
      ASSERT_EQ(child->Wait().code, 0) << "round " << round << ": " << err;
      // The two newest entries are the last any eviction would take.
      EXPECT_EQ(testsupport::ReadFile(out.substr(0, out.size() - 1)), BodyOf("shared"))
          << "round " << round;
    }
    bool temporary = false;
    EXPECT_LE(FolderBytes(&temporary), kCap) << "round " << round;
    EXPECT_FALSE(temporary) << "round " << round;
  }
  // Every record lies beside its content, and each content beside its record.
  std::size_t records = 0;
  std::size_t contents = 0;
  for (const std::string& name : NamesIn(CacheFolder())) {
    if (name.size() > 32 && name.substr(32) == ".record-v1") {
      ++records;
      std::string content = CacheFolder() + "/" + name.substr(0, 32) + ".asp";
      EXPECT_EQ(TypeOf(content), S_IFREG) << name;
    } else if (name.size() > 32 && name.substr(32) == ".asp") {
      ++contents;
    }
  }
  EXPECT_EQ(records, contents);
  EXPECT_GE(records, 3u);
}

}  // namespace
