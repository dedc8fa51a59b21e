// What the download on urlmon does beyond the download's contract
// (tests/contract/CacheDownloadContract.cpp), under Wine, against the Linux
// velmo-devserver of the CTest fixture `devserver`: an error page that urlmon
// keeps in the Internet cache is removed again; and against the scripted
// server: an address longer than urlmon takes is refused, and the path
// handed out opens with the narrow functions, whatever the user's name.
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
#include "tests/support/ScriptedServer.h"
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

// An item address of `length` characters as urlmon gets it, the item filled
// with 'a' and `extra` at the end of it (where "#" counts three, as "%23").
// The last dot is near the end: Wine 8's urlmon names the cache file after
// what follows the address's last dot, and crashes when that makes a path
// longer than MAX_PATH.
std::string AddressOfLength(const std::string& server, std::size_t length,
                            const std::string& extra) {
  const std::string head = server + "/content.asp?type=client&itemId='";
  const std::string tail = extra + ".x'";
  const std::size_t encodedExtra = extra == "#" ? 3 : extra.size();
  return head + std::string(length - head.size() - encodedExtra - 3, 'a') + tail;
}

// urlmon takes 2083 characters at most (INTERNET_MAX_URL_LENGTH without its
// zero), counted as it gets them, percent-encoding done: the longest address
// is fetched, one character more is refused before anything is sent.
TEST(CacheDownloadUrlmonLimit, TheLongestAddressAndOneCharacterMore) {
  testsupport::ScriptedServer server;
  server.SetDefault(testsupport::Script::Response(200, "long"));
  struct Case {
    std::size_t length;
    const char* extra;
    bool fetched;
  };
  const Case cases[] = {
      {2083, "", true},   {2084, "", false},  {2083, "#", true},
      {2084, "#", false}, {40000, "", false},
  };
  std::size_t requests = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + " " + c.extra);
    const std::string address = AddressOfLength(server.Url(), c.length, c.extra);
    char path[MAX_PATH] = "unchanged";
    const int32_t result =
        velmo::URLDownloadToCacheFile(address.c_str(), path, sizeof path, kUserAgent);
    if (c.fetched) {
      EXPECT_EQ(result, S_OK);
      ASSERT_EQ(server.Requests().size(), ++requests);
      const std::string head = server.Requests().back();
      // The request line holds the object, the address without its scheme
      // and authority.
      EXPECT_EQ(head.substr(0, head.find("\r\n")).size(),
                std::string("GET  HTTP/1.1").size() + c.length - server.Url().size());
    } else {
      EXPECT_EQ(result, INET_E_INVALID_URL);
      EXPECT_STREQ(path, "unchanged");
      EXPECT_EQ(server.Requests().size(), requests) << "sent to the server";
    }
  }
}

// The user's name, from the system (UTF-16), and whether each of its
// characters has its own counterpart in the ANSI code page.
bool UserNameFitsTheCodePage() {
  wchar_t name[256];
  DWORD size = 256;
  if (!GetUserNameW(name, &size)) return false;
  BOOL lossy = FALSE;
  char narrow[1024];
  return WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name, -1, narrow, sizeof narrow, nullptr,
                             &lossy) > 0 &&
         !lossy;
}

// The cache lies in the user's profile folder, which bears the user's name.
// The narrow download reports it in the ANSI code page, where a name such
// as "Ирина" under code page 1252 would come out as "?????" and the path
// would name nothing; the path handed out is the file's short form then,
// and opens. CTest runs this test a second time as such a user
// (cache_test_user_outside_code_page, VELMO_TEST_USER_OUTSIDE_CODE_PAGE).
TEST(CacheDownloadUrlmonProfile, ThePathOpensWhateverTheUsersName) {
  char expected[8] = "";
  const bool outside =
      GetEnvironmentVariableA("VELMO_TEST_USER_OUTSIDE_CODE_PAGE", expected, sizeof expected) > 0;
  EXPECT_EQ(UserNameFitsTheCodePage(), !outside) << "code page " << GetACP();
  testsupport::ScriptedServer server;
  const std::string bytes = "the item's bytes";
  server.SetDefault(testsupport::Script::Response(200, bytes));
  const std::string address = server.Url() + "/content.asp?type=client&itemId='profile'";
  char path[MAX_PATH] = "unchanged";
  ASSERT_EQ(velmo::URLDownloadToCacheFile(address.c_str(), path, sizeof path, kUserAgent), S_OK);
  EXPECT_EQ(std::string(path).find('?'), std::string::npos) << path;
  const HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path << " does not open: error " << GetLastError();
  char content[64] = {};
  DWORD read = 0;
  EXPECT_TRUE(ReadFile(file, content, sizeof content, &read, nullptr));
  CloseHandle(file);
  EXPECT_EQ(std::string(content, read), bytes) << path;
}

}  // namespace
