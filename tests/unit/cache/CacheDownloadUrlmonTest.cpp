// The download into the Internet cache on urlmon, under Wine, against the
// Linux velmo-devserver of the CTest fixture `devserver`, whose content
// folder the tests fill.
//
// Every address here has its last dot in "content.asp", followed by "?":
// Wine 8's URLDownloadToCacheFileA takes the cache file's extension from the
// address and fails with E_FAIL when the last dot is followed by a '/'
// (http://127.0.0.1/small), which Windows does not.
#include <winsock2.h>
#include <windows.h>
#include <shlobj.h>
#include <urlmon.h>
#include <wininet.h>

// urlmon.h's A-or-W macro would rename the operation under test.
#undef URLDownloadToCacheFile

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "platform/cache/CacheDownload.h"
#include "tests/support/windows/DevServerFixture.h"

namespace {

// What the downloads are given as their User-Agent; urlmon sends its own.
constexpr const char* kUserAgent = "cache test";

class CacheDownloadUrlmon : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = testsupport::FixtureDevServer().HostAndPort();
    content_ = testsupport::FixtureDevServerContent();
  }

  std::string ItemAddress(const std::string& item) const {
    return "http://" + server_ + "/content.asp?type=client&itemId='" + item + "'";
  }

  // Puts the item into the server's content folder.
  void Serve(const std::string& item, const std::string& bytes) const {
    std::ofstream file(content_ + "\\" + item, std::ios::binary);
    file << bytes;
    ASSERT_TRUE(file.flush()) << item;
  }

  std::string server_;
  std::string content_;
};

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

std::string InternetCacheFolder() {
  char folder[MAX_PATH];
  if (FAILED(SHGetFolderPathA(nullptr, CSIDL_INTERNET_CACHE, nullptr, SHGFP_TYPE_CURRENT, folder))) return {};
  return folder;
}

TEST_F(CacheDownloadUrlmon, ItemLandsInTheInternetCacheWithItsBytes) {
  const std::string bytes = RandomBytes(300 * 1024);  // zero bytes and all other values
  Serve("12", bytes);
  char path[MAX_PATH] = {};
  ASSERT_EQ(velmo::URLDownloadToCacheFile(ItemAddress("12").c_str(), path, sizeof path, kUserAgent),
            S_OK);
  const std::string cache = InternetCacheFolder();
  ASSERT_FALSE(cache.empty());
  EXPECT_EQ(std::string(path).rfind(cache + "\\", 0), 0u) << path << " is not under " << cache;
  const DWORD attributes = GetFileAttributesA(path);
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << path;
  EXPECT_EQ(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u) << path;
  EXPECT_TRUE(FileBytes(path) == bytes) << path << " does not hold the item's bytes";
}

TEST_F(CacheDownloadUrlmon, PathThatDoesNotFitIsOutOfMemory) {
  Serve("13", "thirteen");
  char path[16] = "unchanged";
  EXPECT_EQ(velmo::URLDownloadToCacheFile(ItemAddress("13").c_str(), path, sizeof path, kUserAgent),
            E_OUTOFMEMORY);
  EXPECT_STREQ(path, "unchanged");
}

// urlmon keeps an error page in the cache as if it were the file, and says
// S_OK; the backend refuses it and removes it from the cache again.
TEST_F(CacheDownloadUrlmon, MissingItemIsNotFoundAndLeavesNothingCached) {
  const std::string address = ItemAddress("no-such-item");
  char path[MAX_PATH] = "unchanged";
  EXPECT_EQ(velmo::URLDownloadToCacheFile(address.c_str(), path, sizeof path, kUserAgent),
            INET_E_OBJECT_NOT_FOUND);
  EXPECT_STREQ(path, "unchanged");
  DWORD size = 0;
  EXPECT_FALSE(GetUrlCacheEntryInfoA(address.c_str(), nullptr, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << "the error page stayed in the cache";
}

// A loopback port that nothing listens on: one the system handed out and
// that was closed again.
unsigned short ClosedPort() {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 0;
  unsigned short port = 0;
  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  if (s != INVALID_SOCKET && bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  if (s != INVALID_SOCKET) closesocket(s);
  WSACleanup();
  return port;
}

TEST_F(CacheDownloadUrlmon, UnreachableServerFails) {
  const unsigned short port = ClosedPort();
  ASSERT_NE(port, 0);
  const std::string address =
      "http://127.0.0.1:" + std::to_string(port) + "/content.asp?type=client&itemId='12'";
  char path[MAX_PATH] = "unchanged";
  const HRESULT result =
      velmo::URLDownloadToCacheFile(address.c_str(), path, sizeof path, kUserAgent);
  EXPECT_TRUE(FAILED(result)) << std::hex << result;
  EXPECT_STREQ(path, "unchanged");
}

}  // namespace
