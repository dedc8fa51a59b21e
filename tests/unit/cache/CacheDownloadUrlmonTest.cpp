// What the download on urlmon does beyond the download's contract
// (tests/contract/CacheDownloadContract.cpp), under Wine, against the Linux
// velmo-devserver of the CTest fixture `devserver`: an error page that urlmon
// keeps in the Internet cache is removed again.
//
// Every address here has its last dot in "content.asp", followed by "?":
// Wine 8's URLDownloadToCacheFileA takes the cache file's extension from the
// address and fails with E_FAIL when the last dot is followed by a '/'
// (http://127.0.0.1/small), which Windows does not.
#include <windows.h>
#include <urlmon.h>
#include <wininet.h>

// urlmon.h's A-or-W macro would rename the operation under test.
#undef URLDownloadToCacheFile

#include <gtest/gtest.h>

#include <string>

#include "platform/cache/CacheDownload.h"
#include "tests/support/windows/DevServerFixture.h"

namespace {

// What the downloads are given as their User-Agent; urlmon sends its own.
constexpr const char* kUserAgent = "cache test";

class CacheDownloadUrlmon : public ::testing::Test {
 protected:
  void SetUp() override { server_ = testsupport::FixtureDevServer().HostAndPort(); }

  std::string ItemAddress(const std::string& item) const {
    return "http://" + server_ + "/content.asp?type=client&itemId='" + item + "'";
  }

  std::string server_;
};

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

}  // namespace
