// What the content cache on the HTTP client does beyond the download's
// contract (tests/contract/CacheDownloadContract.cpp), against a scripted
// server acting as the proxy: names, revalidation, failures that must leave no file under a final
// name, and addresses that try to leave the cache folder.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/cache/CacheDownload.h"
#include "platform/cache/CacheFiles.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FolderWatch.h"
#include "tests/support/RawHttpClient.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempProfile.h"
#include "tests/support/TransferFixture.h"
#include "velmo/VelmoBrowser.h"

namespace {

using testsupport::HeaderOf;
using testsupport::ReadFile;
using testsupport::Script;

// What the downloads send as their User-Agent; the library passes its own.
constexpr const char* kUserAgent = "cache test";

// The names in the cache folder (hidden temporary files included).
std::set<std::string> CacheFolderNames() {
  return testsupport::NamesIn(velmo::ContentCacheFolder());
}

class CacheDownloadHttp : public ::testing::Test {
 protected:
  void SetUp() override {
    transfertest::UseAsProxy(env_, server_);
    // A short limit lets the stalled transfer below time out after half a second; the test that
    // kills a download raises it again.
    env_.Set("VELMO_RECEIVE_TIMEOUT_MS", "500");
  }

  // The result, and the path in `path_` on success.
  int32_t Download(const std::string& url) {
    char buffer[1024];
    // The buffer starts as zeros, so a failed download that writes nothing leaves path_ empty
    // instead of reading stray bytes.
    std::memset(buffer, 0, sizeof buffer);
    const int32_t result =
        velmo::URLDownloadToCacheFile(url.c_str(), buffer, sizeof buffer, kUserAgent);
    path_ = buffer;
    return result;
  }

  testsupport::TempProfile profile_;
  testsupport::ScriptedServer server_;
  transfertest::ScopedEnvironment env_;
  std::string path_;
};

TEST_F(CacheDownloadHttp, AFileLandsInTheCacheUnderAHashedName) {
  server_.Enqueue(Script::Response(200, "item twelve", {"ETag: \"v1\""}));
  ASSERT_EQ(Download("http://www.norvane.example/content.asp?type=client&itemId='12'"), 0);
  EXPECT_EQ(path_.substr(0, path_.rfind('/')), velmo::ContentCacheFolder());
  EXPECT_TRUE(std::regex_match(path_.substr(path_.rfind('/') + 1), std::regex("[0-9a-f]{32}\\.asp")))
      << path_;
  EXPECT_EQ(ReadFile(path_), "item twelve");
  const std::vector<std::string> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].substr(0, requests[0].find("\r\n")),
            "GET http://www.norvane.example/content.asp?type=client&itemId='12' HTTP/1.1");
  EXPECT_EQ(HeaderOf(requests[0], "If-None-Match"), "(none)");
  EXPECT_EQ(HeaderOf(requests[0], "Cache-Control"), "(none)");
  EXPECT_EQ(HeaderOf(requests[0], "User-Agent"), kUserAgent);
  struct stat info {};
  ASSERT_EQ(stat(path_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(velmo::ContentCacheFolder().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(CacheDownloadHttp, AnUnchangedItemIsRevalidatedNotDownloadedAgain) {
  const char* url = "http://www.norvane.example/content.asp?itemId='7'";
  server_.Enqueue(Script::Response(
      200, "first", {"ETag: \"v1\"", "Last-Modified: Wed, 21 Oct 2026 07:28:00 GMT"}));
  server_.Enqueue(Script::Response(304, "", {"ETag: \"v1\""}));
  server_.Enqueue(Script::Response(200, "second version", {"ETag: \"v2\""}));
  ASSERT_EQ(Download(url), 0);
  const std::string first = path_;

  ASSERT_EQ(Download(url), 0);
  EXPECT_EQ(path_, first);
  EXPECT_EQ(ReadFile(path_), "first");
  std::vector<std::string> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(HeaderOf(requests[1], "If-None-Match"), "\"v1\"");
  EXPECT_EQ(HeaderOf(requests[1], "If-Modified-Since"), "Wed, 21 Oct 2026 07:28:00 GMT");

  // A changed item replaces the file under the same name.
  ASSERT_EQ(Download(url), 0);
  EXPECT_EQ(path_, first);
  EXPECT_EQ(ReadFile(path_), "second version");
  requests = server_.Requests();
  EXPECT_EQ(HeaderOf(requests[2], "If-None-Match"), "\"v1\"");
  EXPECT_EQ(CacheFolderNames().size(), 3u) << "one file, its record and the cache's total";
}

TEST_F(CacheDownloadHttp, ACachedFileThatWasDamagedIsFetchedWhole) {
  const char* url = "http://www.norvane.example/a.txt";
  server_.Enqueue(Script::Response(200, "complete", {"ETag: \"v1\""}));
  server_.Enqueue(Script::Response(200, "complete", {"ETag: \"v1\""}));
  ASSERT_EQ(Download(url), 0);
  testsupport::WriteFile(path_, "compl");  // cut short behind the cache's back
  ASSERT_EQ(Download(url), 0);
  EXPECT_EQ(HeaderOf(server_.Requests()[1], "If-None-Match"), "(none)");
  EXPECT_EQ(ReadFile(path_), "complete");
}

TEST_F(CacheDownloadHttp, FailuresLeaveNoFileUnderAFinalName) {
  const std::string body(100000, 'b');
  struct Case {
    const char* what;
    Script script;
    int32_t result;
  } cases[] = {
      {"404", Script::Response(404, "not here"), INET_E_OBJECT_NOT_FOUND},
      {"500", Script::Response(500, "broken"), INET_E_DOWNLOAD_FAILURE},
      {"reset mid-body",
       Script().Send(Script::Head(200, static_cast<long long>(body.size())) + body.substr(0, 40000)).Reset(),
       INET_E_DOWNLOAD_FAILURE},
      {"closed short of its length",
       Script().Send(Script::Head(200, static_cast<long long>(body.size())) + body.substr(0, 40000)).Close(),
       INET_E_DOWNLOAD_FAILURE},
      {"stalled mid-body", Script().Send(Script::Head(200, 100000) + body.substr(0, 100)).Stall(),
       INET_E_CONNECTION_TIMEOUT},
      {"not HTTP", Script().Send("garbage\r\n\r\n").Close(), INET_E_DOWNLOAD_FAILURE},
      {"closed inside its header block", Script().Send("HTTP/1.1 200 OK\r\nETag: \"v1\"\r\n").Close(),
       INET_E_DOWNLOAD_FAILURE},
  };
  for (Case& c : cases) {
    server_.Enqueue(c.script);
    path_ = "untouched";
    char buffer[1024] = "untouched";
    EXPECT_EQ(velmo::URLDownloadToCacheFile("http://www.norvane.example/x.bin", buffer,
                                            sizeof buffer, kUserAgent),
              c.result)
        << c.what;
    EXPECT_STREQ(buffer, "untouched") << c.what;
    EXPECT_TRUE(CacheFolderNames().empty()) << c.what;
  }
}

TEST_F(CacheDownloadHttp, AFailedRefreshKeepsTheCachedCopy) {
  const char* url = "http://www.norvane.example/keep.txt";
  server_.Enqueue(Script::Response(200, "good copy", {"ETag: \"v1\""}));
  ASSERT_EQ(Download(url), 0);
  const std::string cached = path_;
  server_.Enqueue(Script().Send(Script::Head(200, 50000) + std::string(1000, 'x')).Reset());
  EXPECT_EQ(Download(url), INET_E_DOWNLOAD_FAILURE);
  EXPECT_EQ(ReadFile(cached), "good copy");
  EXPECT_EQ(CacheFolderNames().size(), 3u);
}

// Downloads of one address at once, each answered with another version:
// whichever wins, the file and its record belong together.
TEST_F(CacheDownloadHttp, ConcurrentDownloadsOfOneAddressLeaveAMatchingPair) {
  constexpr int kThreads = 8;
  for (int i = 0; i < kThreads; ++i) {
    server_.Enqueue(Script::Response(200, std::string(20000, static_cast<char>('a' + i)),
                                     {"ETag: \"v" + std::to_string(i) + "\""}));
  }
  const std::string url = "http://www.norvane.example/shared.bin";
  std::vector<std::thread> threads;
  std::vector<int32_t> results(kThreads, -1);
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      char path[1024];
      results[i] = velmo::URLDownloadToCacheFile(url.c_str(), path, sizeof path, kUserAgent);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int32_t result : results) EXPECT_EQ(result, 0);

  const velmo::CacheEntry entry(velmo::ContentCacheFolder(), url, ".bin");
  velmo::CacheRecord record;
  ASSERT_EQ(velmo::ReadCacheRecord(entry, &record), velmo::CachedCopy::kUsable);
  const std::string content = ReadFile(entry.contentPath);
  ASSERT_EQ(content.size(), 20000u);
  EXPECT_EQ(record.etag, "\"v" + std::to_string(content[0] - 'a') + "\"");
  EXPECT_EQ(CacheFolderNames().size(), 3u);
  // Each publish replaced the one before: the running total counts one pair,
  // 20000 bytes in whole 4 KiB blocks and one block for the record.
  EXPECT_EQ(ReadFile(velmo::ContentCacheFolder() + "/.usage-v1"), "24576\n");
}

// The address decides nothing but the hash and a plain extension, so every
// file lands directly in the cache folder.
TEST_F(CacheDownloadHttp, HostileAddressesStayInsideTheCacheFolder) {
  server_.SetDefault(Script::Response(200, "x"));
  const std::string longSegment(5000, 'a');
  const struct Case {
    std::string url;
    const char* extension;
  } cases[] = {
      {"http://h.example/../../../../etc/passwd", ""},
      {"http://h.example/a/..%2f..%2f..%2fb.txt", ".txt"},
      {"http://h.example/%2e%2e/%2e%2e/x", ""},
      {"http://h.example/x.%2e%2e", ""},
      {"http://h.example/x.ph%00p", ""},
      {"http://h.example/a%00.txt", ".txt"},
      {"http://h.example/a%2F..%2F..%2Fx", ""},
      {"http://h.example/" + longSegment + ".txt", ".txt"},
      {"http://h.example/x." + longSegment, ""},
      {"http://h.example/x.exe%20", ""},
      {"http://h.example/x?name=../../etc/passwd", ""},
      {"http://h.example/dir/", ""},
      {"http://h.example/file.tar.GZ", ".GZ"},
      {"http://h.example/a\\..\\..\\b", ""},
  };
  const std::string folder = velmo::ContentCacheFolder();
  for (const Case& c : cases) {
    ASSERT_EQ(Download(c.url), 0) << c.url.substr(0, 80);
    char resolved[PATH_MAX];
    ASSERT_NE(realpath(path_.c_str(), resolved), nullptr) << path_;
    const std::string real = resolved;
    EXPECT_EQ(real.substr(0, real.rfind('/')), folder) << c.url.substr(0, 80);
    EXPECT_EQ(real.substr(real.rfind('/') + 1),
              path_.substr(path_.rfind('/') + 1, 32) + c.extension)
        << c.url.substr(0, 80);
  }
}

TEST_F(CacheDownloadHttp, ThePathMustFitTheBuffer) {
  server_.SetDefault(Script::Response(200, "x"));
  const std::string url = "http://www.norvane.example/f.png";
  const std::size_t needed = velmo::ContentCacheFolder().size() + 1 + 32 + 4 + 1;
  std::vector<char> buffer(needed, '#');
  EXPECT_EQ(velmo::URLDownloadToCacheFile(url.c_str(), buffer.data(),
                                          static_cast<uint32_t>(needed - 1), kUserAgent),
            E_OUTOFMEMORY);
  EXPECT_EQ(buffer[0], '#');
  EXPECT_EQ(velmo::URLDownloadToCacheFile(url.c_str(), nullptr, 1024, kUserAgent), E_OUTOFMEMORY);
  EXPECT_TRUE(server_.Requests().empty()) << "nothing is fetched for a path that cannot be given";
  ASSERT_EQ(velmo::URLDownloadToCacheFile(url.c_str(), buffer.data(), static_cast<uint32_t>(needed),
                                          kUserAgent),
            0);
  EXPECT_EQ(std::strlen(buffer.data()), needed - 1);
}

TEST_F(CacheDownloadHttp, AddressesAndConnectionsThatFail) {
  for (const char* url : {"ftp://h.example/x", "h.example/x", "http://", "http://h.example:99999/",
                          "mailto:someone@h.example"}) {
    EXPECT_EQ(Download(url), INET_E_INVALID_URL) << url;
  }
  EXPECT_EQ(velmo::URLDownloadToCacheFile(nullptr, nullptr, 0, kUserAgent), INET_E_INVALID_URL);
  EXPECT_TRUE(server_.Requests().empty());

  // A proxy that is not listening: the connection is refused.
  int port = 0;
  {
    testsupport::ScriptedServer gone;
    port = gone.port();
  }
  const std::string closed = "http://127.0.0.1:" + std::to_string(port);
  env_.Set("http_proxy", closed.c_str());
  EXPECT_EQ(Download("http://www.norvane.example/x"), INET_E_CANNOT_CONNECT);
  EXPECT_TRUE(CacheFolderNames().empty());
}

TEST_F(CacheDownloadHttp, HttpsGoesThroughTheProxyAsATunnelToPort443) {
  const std::string proxy = server_.Url();
  env_.Set("https_proxy", proxy.c_str());
  server_.Enqueue(Script().Reset());
  EXPECT_NE(Download("https://secure.example/item.zip"), 0);
  ASSERT_EQ(server_.Requests().size(), 1u);
  EXPECT_EQ(server_.Requests()[0].rfind("CONNECT secure.example:443 HTTP/1.1\r\n", 0), 0u)
      << server_.Requests()[0];
}

TEST_F(CacheDownloadHttp, RedirectsAreFollowedAndTheFileIsTheAddressAsked) {
  server_.Enqueue(Script::Response(302, "", {"Location: http://cdn.example/files/real.bin"}));
  server_.Enqueue(Script::Response(200, "the real thing", {"ETag: \"r1\""}));
  server_.Enqueue(Script::Response(302, "", {"Location: http://cdn.example/files/real.bin"}));
  server_.Enqueue(Script::Response(304, ""));
  ASSERT_EQ(Download("http://www.norvane.example/content.asp?itemId='5'"), 0);
  EXPECT_EQ(ReadFile(path_), "the real thing");
  EXPECT_EQ(path_.substr(path_.size() - 4), ".asp");
  const std::string first = path_;
  ASSERT_EQ(Download("http://www.norvane.example/content.asp?itemId='5'"), 0);
  EXPECT_EQ(path_, first);
  const std::vector<std::string> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[1].rfind("GET http://cdn.example/files/real.bin HTTP/1.1\r\n", 0), 0u);
  EXPECT_EQ(HeaderOf(requests[3], "If-None-Match"), "\"r1\"");
}

TEST_F(CacheDownloadHttp, CookiesGoBothWays) {
  server_.Enqueue(Script::Response(200, "a", {"Set-Cookie: seen=1; Max-Age=600"}));
  server_.Enqueue(Script::Response(200, "b"));
  ASSERT_EQ(Download("http://www.norvane.example/a.txt"), 0);
  ASSERT_EQ(Download("http://www.norvane.example/b.txt"), 0);
  EXPECT_EQ(HeaderOf(server_.Requests()[1], "Cookie"), "seen=1");
}

// A download stopped by killing its process leaves only a temporary file,
// which the next use of the cache removes; a temporary file that a running
// download holds is left alone.
TEST_F(CacheDownloadHttp, AKilledDownloadLeavesNoFinalFileAndItsLeftoverGoes) {
  server_.Enqueue(Script().Send(Script::Head(200, 1000000) + std::string(5000, 'k')).Stall());
  env_.Set("VELMO_RECEIVE_TIMEOUT_MS", "60000");
  testsupport::Child download(
      {testsupport::BinDir() + "/cache_download_tool", "http://www.norvane.example/big.bin"});
  ASSERT_TRUE(server_.WaitForStalls(1, std::chrono::seconds(20)));
  // The body arrived up to the stall; wait until the child has its file.
  std::set<std::string> names;
  EXPECT_TRUE(testsupport::WaitForFolder(
      velmo::ContentCacheFolder(), [&] { return !(names = CacheFolderNames()).empty(); },
      std::chrono::seconds(20)));
  download.Kill(SIGKILL);
  download.Wait();
  ASSERT_EQ(names.size(), 1u);
  const std::string leftover = *names.begin();
  EXPECT_EQ(leftover.rfind(".part-", 0), 0u) << leftover;
  ASSERT_EQ(CacheFolderNames(), names) << "nothing under a final name";

  // A download still running holds its temporary file.
  velmo::CacheTempFile running;
  ASSERT_TRUE(running.Create(velmo::ContentCacheFolder()));
  names = CacheFolderNames();
  names.erase(leftover);
  ASSERT_EQ(names.size(), 1u);
  const std::string held = *names.begin();

  server_.Enqueue(Script::Response(200, "small"));
  ASSERT_EQ(Download("http://www.norvane.example/small.txt"), 0);
  names = CacheFolderNames();
  EXPECT_EQ(names.count(leftover), 0u) << "the dead download's file is removed";
  EXPECT_EQ(names.count(held), 1u) << "the running download's file stays";
  EXPECT_EQ(names.size(), 4u)
      << "the new file, its record, the cache's total and the running download's file";
}

}  // namespace
