// The contract of the download into the cache (platform/cache/CacheDownload.h),
// held by whichever backend the program links (our content cache on the
// HTTP client on Linux, urlmon's Internet cache on Windows), against the
// scripted server of tests/support on a free loopback port: the item's bytes
// in a file under the platform's cache folder, a path that does not fit, a
// missing item, an unreachable server and an address that is not on the
// web, each leaving the caller's buffer as it was, and an item that reaches
// the server whole whatever it holds.
//
// Every address has its last dot in "content.asp", followed by "?": Wine 8's
// URLDownloadToCacheFileA takes the cache file's extension from the address
// and fails with E_FAIL when the last dot is followed by a '/'.
#ifdef _WIN32
#  include <windows.h>
#  include <shlobj.h>
#  include <urlmon.h>
// urlmon.h's A-or-W macro would rename the operation under test.
#  undef URLDownloadToCacheFile
#endif

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "platform/cache/CacheDownload.h"
#include "tests/contract/ContractPlatform.h"
#include "tests/support/ScriptedServer.h"
#include "velmo/VelmoBrowser.h"

namespace {

using testsupport::Script;

// What the downloads are given as their User-Agent; urlmon sends its own.
constexpr const char* kUserAgent = "cache test";

// The folder the platform's downloads land in, with its separator after it.
std::string CacheFolder() {
#ifdef _WIN32
  char folder[MAX_PATH];
  if (FAILED(
          SHGetFolderPathA(nullptr, CSIDL_INTERNET_CACHE, nullptr, SHGFP_TYPE_CURRENT, folder))) {
    return {};
  }
  return std::string(folder) + "\\";
#else
  return velmo::ContentCacheFolder() + "/";
#endif
}

std::string RandomBytes(std::size_t count) {
  std::mt19937 random(12);
  std::string bytes(count, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

std::string FileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class CacheDownloadContract : public ::testing::Test {
 protected:
  void SetUp() override { contract::UseNoProxy(); }

  std::string ItemAddress(const std::string& item) const {
    return server.Url() + "/content.asp?type=client&itemId='" + item + "'";
  }

  contract::FreshUser user;
  testsupport::ScriptedServer server;
};

TEST_F(CacheDownloadContract, TheItemLandsInTheCacheWithItsBytes) {
  const std::string bytes = RandomBytes(300 * 1024);  // zero bytes and all other values
  server.SetDefault(Script::Response(200, bytes));
  char path[1024] = {};
  ASSERT_EQ(velmo::URLDownloadToCacheFile(ItemAddress("12").c_str(), path, sizeof path, kUserAgent),
            0);
  const std::string folder = CacheFolder();
  ASSERT_NE(folder.size(), 1u);
  EXPECT_EQ(std::string(path).rfind(folder, 0), 0u) << path << " is not under " << folder;
  EXPECT_TRUE(FileBytes(path) == bytes) << path << " does not hold the item's bytes";
}

TEST_F(CacheDownloadContract, APathThatDoesNotFitIsOutOfMemory) {
  server.SetDefault(Script::Response(200, "thirteen"));
  char path[16] = "unchanged";
  EXPECT_EQ(velmo::URLDownloadToCacheFile(ItemAddress("13").c_str(), path, sizeof path, kUserAgent),
            E_OUTOFMEMORY);
  EXPECT_STREQ(path, "unchanged");
}

TEST_F(CacheDownloadContract, AMissingItemIsNotFound) {
  server.SetDefault(Script::Response(404, "no such item"));
  char path[1024] = "unchanged";
  EXPECT_EQ(velmo::URLDownloadToCacheFile(ItemAddress("no-such-item").c_str(), path, sizeof path,
                                          kUserAgent),
            INET_E_OBJECT_NOT_FOUND);
  EXPECT_STREQ(path, "unchanged");
}

TEST_F(CacheDownloadContract, AnUnreachableServerFails) {
  std::string address;
  {
    testsupport::ScriptedServer gone;
    address = gone.Url() + "/content.asp?type=client&itemId='12'";
  }
  char path[1024] = "unchanged";
  const int32_t result =
      velmo::URLDownloadToCacheFile(address.c_str(), path, sizeof path, kUserAgent);
  EXPECT_LT(result, 0) << std::hex << result;
  // The download's own word for it: urlmon under Wine reports a refused
  // connection as a failed download.
#ifdef _WIN32
  if (contract::UnderWine()) {
    EXPECT_EQ(result, INET_E_DOWNLOAD_FAILURE) << std::hex << result;
  }
#else
  EXPECT_EQ(result, INET_E_CANNOT_CONNECT) << std::hex << result;
#endif
  EXPECT_STREQ(path, "unchanged");
}

// Only http and https addresses are fetched: urlmon would copy a local file
// (file:) into the cache and report success. The scheme counts in any case.
TEST_F(CacheDownloadContract, OnlyWebAddressesAreFetched) {
#ifdef _WIN32
  const std::string localFile = "file:///C:/windows/win.ini";
#else
  const std::string localFile = "file:///etc/passwd";
#endif
  const std::string hostAndPort = server.Url().substr(std::string("http://").size());
  const std::string refused[] = {
      localFile,
      "ftp://" + hostAndPort + "/content.asp?itemId='12'",
      "res://" + hostAndPort + "/content.asp?itemId='12'",
      "about:blank",
      "javascript:alert(1)",
      "mailto:someone@norvane.test",
      "?type=client&itemId='12'",
      "//" + hostAndPort + "/content.asp?itemId='12'",
      "httpx://" + hostAndPort + "/content.asp?itemId='12'",
      "",
  };
  for (const std::string& address : refused) {
    SCOPED_TRACE(address);
    char path[1024] = "unchanged";
    EXPECT_EQ(velmo::URLDownloadToCacheFile(address.c_str(), path, sizeof path, kUserAgent),
              INET_E_INVALID_URL);
    EXPECT_STREQ(path, "unchanged");
  }
  char path[1024] = "unchanged";
  EXPECT_EQ(velmo::URLDownloadToCacheFile(nullptr, path, sizeof path, kUserAgent),
            INET_E_INVALID_URL);
  EXPECT_TRUE(server.Requests().empty()) << "a refused address reached the server";

  server.SetDefault(Script::Response(200, "upper"));
  const std::string upper = "HTTP://" + hostAndPort + "/content.asp?type=client&itemId='14'";
  ASSERT_EQ(velmo::URLDownloadToCacheFile(upper.c_str(), path, sizeof path, kUserAgent), 0);
  EXPECT_EQ(FileBytes(path), "upper");
}

// Parameters are written into the address unescaped: the bytes that no
// address may hold go to the server percent-encoded, as the HTTP transfer
// sends them, so that nothing of the item is lost ("#" would start the
// fragment, which no request carries) and nothing reaches the request line
// raw.
TEST_F(CacheDownloadContract, TheWholeItemReachesTheServer) {
  server.SetDefault(Script::Response(200, "item"));
  struct Case {
    std::string item;
    std::string sent;
  };
  const Case cases[] = {
      {"x#frag", "x%23frag"},
      {"a b", "a%20b"},
      {"a\r\nX-Injected: 1", "a%0D%0AX-Injected:%201"},
      {"t\tz\x7f", "t%09z%7F"},
      {"bl\xc3\xa5", "bl%C3%A5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    char path[1024] = "";
    ASSERT_EQ(
        velmo::URLDownloadToCacheFile(ItemAddress(c.item).c_str(), path, sizeof path, kUserAgent),
        0);
    const std::string head = server.Requests().back();
    const std::size_t start = head.find(' ') + 1;
    EXPECT_EQ(head.substr(start, head.find(' ', start) - start),
              "/content.asp?type=client&itemId='" + c.sent + "'")
        << head;
    EXPECT_EQ(head.find("\r\nX-Injected"), std::string::npos) << head;
  }
}

}  // namespace
