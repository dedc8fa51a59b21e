// The content cache under its cap, against a scripted server acting as the
// proxy: which entries eviction removes and which it must leave, items that
// can never fit, and a running total that cannot be trusted.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/cache/CacheDownload.h"
#include "platform/cache/CacheFiles.h"
#include "platform/cache/CacheLimit.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempProfile.h"
#include "tests/support/TransferFixture.h"
#include "velmo/VelmoBrowser.h"

namespace {

using testsupport::ReadFile;
using testsupport::Script;

// 10000 bytes take three 4 KiB blocks; with one for the record an entry
// counts 16384 bytes, so the cap of 65536 holds four entries, and eviction
// leaves at most 57344 (seven eighths): three.
constexpr std::size_t kItemSize = 10000;
constexpr const char* kCap = "65536";
constexpr const char* kUserAgent = "cache cap test";

std::string UrlOf(const std::string& name) { return "http://www.norvane.example/" + name + ".bin"; }

mode_t TypeOf(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

class CacheCap : public ::testing::Test {
 protected:
  void SetUp() override {
    transfertest::UseAsProxy(env_, server_);
    env_.Set("VELMO_RECEIVE_TIMEOUT_MS", "500").Set("VELMO_CACHE_MAX_BYTES", kCap);
  }

  std::string Folder() const { return velmo::ContentCacheFolder(); }
  std::string UsagePath() const { return Folder() + "/.usage-v1"; }
  velmo::CacheEntry EntryOf(const std::string& name) const {
    return velmo::CacheEntry(Folder(), UrlOf(name), ".bin");
  }

  int32_t Download(const std::string& name) {
    char buffer[1024] = "untouched";
    const int32_t result =
        velmo::URLDownloadToCacheFile(UrlOf(name).c_str(), buffer, sizeof buffer, kUserAgent);
    path_ = buffer;
    return result;
  }

  // Downloads each item (its body is its first letter repeated), then dates
  // their last uses one second apart, far in the past and in this order, so
  // that the order does not hang on the clock's resolution.
  void DownloadInOrder(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      server_.Enqueue(Script::Response(200, Body(name), {"ETag: \"" + name + "\""}));
      ASSERT_EQ(Download(name), 0) << name;
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
      const timespec used[2] = {{static_cast<time_t>(1000 + i), 0},
                                {static_cast<time_t>(1000 + i), 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, EntryOf(names[i]).recordPath.c_str(), used, 0), 0);
    }
  }

  static std::string Body(const std::string& name) { return std::string(kItemSize, name[0]); }

  // The items of `names` that the cache holds whole, with their own bodies.
  std::set<std::string> Cached(const std::vector<std::string>& names) const {
    std::set<std::string> cached;
    for (const std::string& name : names) {
      velmo::CacheRecord record;
      if (velmo::ReadCacheRecord(EntryOf(name), &record) == velmo::CachedCopy::kUsable &&
          ReadFile(EntryOf(name).contentPath) == Body(name)) {
        cached.insert(name);
      }
    }
    return cached;
  }

  testsupport::TempProfile profile_;
  testsupport::ScriptedServer server_;
  transfertest::ScopedEnvironment env_;
  std::string path_;
};

TEST_F(CacheCap, TheLeastRecentlyUsedEntriesGoOnceTheCapIsPassed) {
  const std::vector<std::string> all = {"a", "b", "c", "d", "e"};
  ASSERT_NO_FATAL_FAILURE(DownloadInOrder({"a", "b", "c", "d"}));
  EXPECT_EQ(ReadFile(UsagePath()), "65536\n") << "four entries reach the cap, not beyond";

  // A revalidation is a use: "a" becomes the most recent.
  server_.Enqueue(Script::Response(304, ""));
  ASSERT_EQ(Download("a"), 0);
  server_.Enqueue(Script::Response(200, Body("e")));
  ASSERT_EQ(Download("e"), 0);
  EXPECT_EQ(ReadFile(path_), Body("e"));
  EXPECT_EQ(Cached(all), (std::set<std::string>{"a", "d", "e"}));
  EXPECT_EQ(ReadFile(UsagePath()), "49152\n");
  EXPECT_EQ(testsupport::NamesIn(Folder()).size(), 7u) << "three pairs and the total";
}

// A folder that an earlier version filled has no total yet: the first
// download scans it. Halves of entries that a crash left go before any whole
// entry, however recent; files that are not the cache's own stay.
TEST_F(CacheCap, AFolderWithoutATotalIsScannedAndOnlyItsOwnFilesGo) {
  ASSERT_NO_FATAL_FAILURE(DownloadInOrder({"a", "b", "c", "d"}));
  ASSERT_EQ(unlink(UsagePath().c_str()), 0);
  const std::string recordAlone = EntryOf("gone-content").recordPath;
  const std::string contentAlone = EntryOf("gone-record").contentPath;
  testsupport::WriteFile(recordAlone, "velmo-cache-record 1\n");
  testsupport::WriteFile(contentAlone, std::string(kItemSize, 'x'));
  const std::string notes = Folder() + "/notes.txt";
  const std::string fifo = EntryOf("fifo").contentPath;
  const std::string folder = EntryOf("folder").contentPath;
  testsupport::WriteFile(notes, std::string(100000, 'n'));
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);

  server_.Enqueue(Script::Response(200, Body("e")));
  ASSERT_EQ(Download("e"), 0);
  EXPECT_EQ(TypeOf(recordAlone), 0u);
  EXPECT_EQ(TypeOf(contentAlone), 0u);
  EXPECT_EQ(Cached({"a", "b", "c", "d", "e"}), (std::set<std::string>{"c", "d", "e"}));
  EXPECT_EQ(ReadFile(notes).size(), 100000u)
      << "a file of another name is neither counted nor removed";
  EXPECT_EQ(TypeOf(fifo), S_IFIFO);
  EXPECT_EQ(TypeOf(folder), S_IFDIR);
  EXPECT_EQ(ReadFile(UsagePath()), "49152\n");
}

// A call handing out a path holds its file; another call's eviction, here
// one on another open file as another process's would be, passes it by.
TEST_F(CacheCap, AnEntryBeingHandedOutIsNotEvicted) {
  const std::vector<std::string> all = {"a", "b", "c", "d", "e", "f", "g"};
  ASSERT_NO_FATAL_FAILURE(DownloadInOrder({"a", "b", "c", "d"}));
  {
    velmo::CacheHold hold;
    ASSERT_TRUE(hold.Take(EntryOf("a").contentPath));
    server_.Enqueue(Script::Response(200, Body("e")));
    ASSERT_EQ(Download("e"), 0);
    EXPECT_EQ(Cached(all), (std::set<std::string>{"a", "d", "e"}));
  }
  // Released, it is the least recently used again.
  server_.Enqueue(Script::Response(200, Body("f")));
  ASSERT_EQ(Download("f"), 0);
  EXPECT_EQ(Cached(all), (std::set<std::string>{"a", "d", "e", "f"})) << "at the cap, not beyond";
  server_.Enqueue(Script::Response(200, Body("g")));
  ASSERT_EQ(Download("g"), 0);
  EXPECT_EQ(Cached(all), (std::set<std::string>{"e", "f", "g"}));
}

// An item that could not stay even alone is refused as soon as that is
// known, however the server frames it, and the cache keeps what it had. One
// that just fits stays, alone.
TEST_F(CacheCap, AnItemLargerThanTheCapIsRefusedAndOneThatFitsStaysAlone) {
  ASSERT_NO_FATAL_FAILURE(DownloadInOrder({"a", "b"}));
  const std::string over(65536, 'o');
  // 61440 bytes are fifteen blocks: with the record's, the whole cap.
  const std::string largest(61440, 'l');
  const struct Case {
    const char* what;
    Script script;
  } cases[] = {
      // Without the check of the announced length, the stalled body would
      // end in a timeout instead.
      {"announced 1 TiB, then stalled", Script().Send(Script::Head(200, 1LL << 40)).Stall()},
      {"announced one byte over", Script::Response(200, largest + "l")},
      {"close-delimited",
       transfertest::FramedResponse(transfertest::Framing::kCloseDelimited, over)},
      {"chunked", transfertest::FramedResponse(transfertest::Framing::kChunked, over)},
  };
  const std::set<std::string> before = testsupport::NamesIn(Folder());
  for (const Case& c : cases) {
    server_.Enqueue(c.script);
    EXPECT_EQ(Download("big"), INET_E_DOWNLOAD_FAILURE) << c.what;
    EXPECT_EQ(path_, "untouched") << c.what;
    EXPECT_EQ(testsupport::NamesIn(Folder()), before) << c.what << ": nothing added or removed";
  }
  EXPECT_EQ(Cached({"a", "b"}), (std::set<std::string>{"a", "b"}));

  server_.Enqueue(Script::Response(200, largest));
  ASSERT_EQ(Download("big"), 0);
  EXPECT_EQ(ReadFile(path_), largest);
  EXPECT_TRUE(Cached({"a", "b"}).empty());
  EXPECT_EQ(ReadFile(UsagePath()), "65536\n");
}

// The running total is a guide only: one that is damaged, or anything but a
// regular file of the cache's own, leads to a scan, and what is not a
// regular file is left as it is, without blocking a download.
TEST_F(CacheCap, ARunningTotalThatCannotBeTrustedLeadsToAScan) {
  const std::string outside = profile_.root() + "/outside";
  const struct Case {
    const char* what;
    std::function<int(const std::string& path)> replace;
    mode_t type;        // what stays in place
    const char* total;  // what the file then holds, if one was written
  } cases[] = {
      {"damaged",
       [](const std::string& p) {
         testsupport::WriteFile(p, "12ab\n");
         return 0;
       },
       S_IFREG, "49152\n"},
      {"empty",
       [](const std::string& p) {
         testsupport::WriteFile(p, "");
         return 0;
       },
       S_IFREG, "49152\n"},
      {"understated and unterminated",
       [](const std::string& p) {
         testsupport::WriteFile(p, "4096");
         return 0;
       },
       S_IFREG, "49152\n"},
      {"FIFO", [](const std::string& p) { return mkfifo(p.c_str(), 0600); }, S_IFIFO, nullptr},
      {"symbolic link",
       [&outside](const std::string& p) {
         testsupport::WriteFile(outside, "0\n");
         return symlink(outside.c_str(), p.c_str());
       },
       S_IFLNK, nullptr},
      {"second hard link",
       [&outside](const std::string& p) {
         testsupport::WriteFile(outside, "0\n");
         return link(outside.c_str(), p.c_str());
       },
       S_IFREG, "0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::RemoveTree(Folder());
    ASSERT_NO_FATAL_FAILURE(DownloadInOrder({"a", "b", "c", "d"}));
    ASSERT_EQ(unlink(UsagePath().c_str()), 0);
    ASSERT_EQ(c.replace(UsagePath()), 0);
    server_.Enqueue(Script::Response(200, Body("e")));
    ASSERT_EQ(Download("e"), 0);
    EXPECT_EQ(Cached({"a", "b", "c", "d", "e"}), (std::set<std::string>{"c", "d", "e"}));
    EXPECT_EQ(TypeOf(UsagePath()), c.type);
    if (c.total != nullptr) {
      EXPECT_EQ(ReadFile(UsagePath()), c.total);
    }
    if (c.type == S_IFLNK) {
      EXPECT_EQ(ReadFile(outside), "0\n") << "the link is not followed";
    }
    testsupport::RemoveTree(outside);
  }
}

TEST(CacheCapSetting, TheEnvironmentSetsTheCapAndAnythingElseGivesTheDefault) {
  const struct Case {
    const char* value;  // null: unset
    uint64_t cap;
  } cases[] = {
      {nullptr, velmo::kDefaultCacheCap},
      {"", velmo::kDefaultCacheCap},
      {"0", velmo::kDefaultCacheCap},
      {"-5", velmo::kDefaultCacheCap},
      {" 5", velmo::kDefaultCacheCap},
      {"12k", velmo::kDefaultCacheCap},
      {"1048576", 1048576},
      {"1", 1},
      {"99999999999999999999999", uint64_t{1} << 60},
  };
  for (const Case& c : cases) {
    transfertest::ScopedEnvironment env;
    env.Set("VELMO_CACHE_MAX_BYTES", c.value);
    EXPECT_EQ(velmo::ConfiguredCacheCap(), c.cap) << (c.value != nullptr ? c.value : "(unset)");
  }
  EXPECT_EQ(velmo::kDefaultCacheCap, uint64_t{256} << 20);
}

}  // namespace
