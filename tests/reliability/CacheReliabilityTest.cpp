// The content cache and the private folders when the profile turns hostile:
// a FIFO, a folder or a symbolic link in place of a cache file, and folders
// that other users may write to or that belong to someone else. Each fails at
// once with the failing store's own code, fetches nothing and publishes
// nothing. Downloads run as `velmo download` under timeout(1), so a download
// that blocks fails the test instead of hanging it.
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
#include "tests/support/TempProfile.h"

namespace {

using testsupport::NamesIn;
using testsupport::ProcessResult;
using testsupport::RunProcess;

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

}  // namespace
