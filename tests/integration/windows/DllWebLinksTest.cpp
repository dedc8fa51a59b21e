// CVelmoWeb through velmoweb.dll under Wine: pages opened with a real browser
// program (recording_browser.exe) that records how it was started, a content
// item downloaded into the Internet cache from the fixture's velmo-devserver,
// and the product cookies in WinINet's own store. The Linux build's
// counterparts are tests/integration/PagesTest.cpp and
// tests/integration/CookieTransferTest.cpp; there the cookies are the
// library's own store and the cache a folder of its own.
//
// Wine 8's URLDownloadToCacheFileA takes the cache file's extension from the
// address and fails with E_FAIL when the address's last dot is followed by a
// '/' (http://127.0.0.2/small), which Windows does not: every download
// address here has its last dot in "content.asp", and the items have none.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>
#include <wininet.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "exchange/LittleEndian.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TransferFixture.h"
#include "tests/support/windows/DevServerFixture.h"
#include "tests/support/windows/RecordingBrowser.h"
#include "tests/support/windows/RegistryStore.h"
#include "tests/support/windows/RequestHead.h"
#include "tests/support/windows/UnderWine.h"
#include "velmo/VelmoWeb.h"

namespace {

using testsupport::LaunchRecord;
using testsupport::RecordingBrowser;

constexpr const char* kWebBase = "http://www.norvane.test";

class DllPages : public ::testing::Test {
 protected:
  DllPages() {
    env_.Set("VELMO_WEB_BASE", kWebBase);
    testsupport::SetRawValue("global", "AddonName", REG_SZ, "std");
  }

  void UseRecordingBrowser() {
    ASSERT_TRUE(testsupport::SetRawValue("global", "WebBrowser", REG_SZ, RecordingBrowser::Program()));
  }

  testsupport::FreshRegistryStore store_;
  transfertest::ScopedEnvironment env_;
  RecordingBrowser browser_;
  CVelmoWeb web_;
};

// The page's address reaches the browser as its one argument, whatever it
// holds: spaces, quotes, backslashes and what a shell would read.
TEST_F(DllPages, TheAddressArrivesAsOneArgumentIntact) {
  UseRecordingBrowser();
  const std::vector<std::string> pages = {
      "faq",
      "a b",
      "say \"hi\"",
      "x&y|z<in>out^caret",
      "%PATH%!PATH!",
      "dir\\",
      "a\\\"b c",
  };
  for (std::size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE(pages[i]);
    web_.GoToPage(pages[i].c_str());
    const std::vector<LaunchRecord> records = browser_.WaitForRecords(i + 1);
    ASSERT_EQ(records.size(), i + 1);
    const std::string expected = std::string(kWebBase) + "/page.asp?page=" + pages[i] + "&lang=9&addon=std";
    EXPECT_EQ(records[i].args, std::vector<std::string>{expected}) << records[i].commandLine;
    EXPECT_EQ(records[i].crtArgs, std::vector<std::string>{expected}) << records[i].commandLine;
    EXPECT_EQ(records[i].showWindow, SW_SHOWNORMAL);
  }
}

TEST_F(DllPages, UninstallCarriesTheUserIdAndOpensWithoutActivating) {
  UseRecordingBrowser();
  ASSERT_EQ(VelmoBrowserSetUserId(1234), 0);
  web_.GoToUninstall();
  const std::vector<LaunchRecord> records = browser_.WaitForRecords(1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].args, std::vector<std::string>{std::string(kWebBase) +
                                                      "/uninstall.asp?version=0&lang=9&addon=std&pn=1234"});
  EXPECT_EQ(records[0].showWindow, SW_SHOWNOACTIVATE);
}

// A Windows program would read an address beginning with "-" or "/" as a
// switch: it is handed to no program, the browser's nor the default
// handler's.
TEST_F(DllPages, AnAddressThatReadsAsAnOptionIsNeverHandedOn) {
  testsupport::RecordingDefaultHandler handler;
  for (const bool withBrowser : {true, false}) {
    SCOPED_TRACE(withBrowser ? "browser" : "default handler");
    if (withBrowser) UseRecordingBrowser();
    for (const char* address :
         {"-", "-x", "--new-window", "-url=http://h/", "/", "/c calc", "/prefetch:1"}) {
      web_.OpenURL(address, SW_SHOWNORMAL);
    }
  }
  // A browser started by one of the calls above would have started before
  // this one, and its record would come first.
  web_.OpenURL("http://h/after", SW_SHOWNORMAL);
  const std::vector<LaunchRecord> records = browser_.WaitForRecords(1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].args, std::vector<std::string>{"http://h/after"});
}

// With no browser set, the shell opens the address with the handler of its
// scheme, whose registered command ("%1") takes the address as plain text:
// its blanks and double quotes arrive as "%20" and "%22", and the handler
// gets one argument, whatever a page text, an add-on name or a link holds.
TEST_F(DllPages, WithoutABrowserTheDefaultHandlerOpensThePage) {
  testsupport::RecordingDefaultHandler handler;
  web_.GoToMoreInfo("p 1", "top");
  // The shell starts each handler on its own: the second could record first.
  ASSERT_EQ(browser_.WaitForRecords(1).size(), 1u);
  testsupport::SetRawValue("global", "AddonName", REG_SZ, "std\" --evil \"z");
  web_.GoToPage("x\" --evil \"y");
  const std::vector<LaunchRecord> records = browser_.WaitForRecords(2);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].args,
            std::vector<std::string>{std::string(kWebBase) +
                                     "/more_info.asp?product=p%201&lang=9&addon=std#top"});
  EXPECT_EQ(records[1].args,
            std::vector<std::string>{
                std::string(kWebBase) +
                "/page.asp?page=x%22%20--evil%20%22y&lang=9&addon=std%22%20--evil%20%22z"})
      << records[1].commandLine;
}

// ---- Content ---------------------------------------------------------------

std::string InternetCacheFolder() {
  char folder[MAX_PATH];
  if (FAILED(SHGetFolderPathA(nullptr, CSIDL_INTERNET_CACHE, nullptr, SHGFP_TYPE_CURRENT, folder))) return {};
  return folder;
}

class DllContent : public ::testing::Test {
 protected:
  DllContent() {
    // The product web site is the fixture's server, reached directly.
    base_ = "http://" + testsupport::FixtureDevServer().HostAndPort();
    env_.Set("VELMO_WEB_BASE", base_.c_str()).Set("http_proxy", nullptr);
  }

  // An item of this process's own in the server's content folder.
  std::string Serve(const std::string& bytes) {
    const std::string item = "dll-item-" + std::to_string(GetCurrentProcessId());
    std::ofstream file(testsupport::FixtureDevServerContent() + "\\" + item, std::ios::binary);
    file << bytes;
    EXPECT_TRUE(file.flush()) << item;
    return item;
  }

  testsupport::FreshRegistryStore store_;
  transfertest::ScopedEnvironment env_;
  std::string base_;
  CVelmoWeb web_;
};

TEST_F(DllContent, TheItemLandsInTheInternetCache) {
  std::string bytes(100 * 1024, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 + i / 7);
  const std::string item = Serve(bytes);
  std::string path = "previous";
  ASSERT_EQ(web_.DownloadContent(item.c_str(), path), S_OK);
  const std::string cache = InternetCacheFolder();
  ASSERT_FALSE(cache.empty());
  EXPECT_EQ(path.rfind(cache + "\\", 0), 0u) << path << " is not under " << cache;
  std::ifstream file(path, std::ios::binary);
  const std::string cached((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(cached == bytes) << path << " does not hold the item's bytes";
}

TEST_F(DllContent, AMissingItemFailsAndKeepsThePath) {
  std::string path = "previous";
  EXPECT_EQ(web_.DownloadContent("no-such-item", path), INET_E_OBJECT_NOT_FOUND);
  EXPECT_EQ(path, "previous");
}

// ---- Cookies ---------------------------------------------------------------

// The cookies of an address as WinINet's store gives them, each "name=value".
std::vector<std::string> CookiesOf(const std::string& address) {
  char text[4096];
  DWORD size = sizeof text;
  std::vector<std::string> cookies;
  if (!InternetGetCookieA(address.c_str(), nullptr, text, &size)) return cookies;
  const std::string all(text);  // the size counts the zero under Wine
  for (std::size_t start = 0; start < all.size();) {
    std::size_t end = all.find(';', start);
    if (end == std::string::npos) end = all.size();
    std::string cookie = all.substr(start, end - start);
    cookie.erase(0, cookie.find_first_not_of(' '));
    if (!cookie.empty()) cookies.push_back(cookie);
    start = end + 1;
  }
  std::sort(cookies.begin(), cookies.end());
  return cookies;
}

// Each case on a product web site of its own, so that the cookies of one
// (WinINet keeps them in the prefix across runs) meet no other.
std::string FreshWebBase(const char* name) {
  return std::string("http://") + name + "-" + std::to_string(GetCurrentProcessId()) + "-" +
         std::to_string(GetTickCount()) + ".norvane.test";
}

TEST(DllCookies, SetCookiesWithAndWithoutAStoredAffiliateId) {
  struct Case {
    const char* name;
    bool stored;           // an AffID in the store
    uint32_t storedId;
    const char* cookie;    // a cookie the web site set before, or null
    uint32_t expectedId;
  };
  const Case cases[] = {
      {"stored", true, 7, "Norvane=42", 7},
      {"from-norvane", false, 0, "Norvane=42", 42},
      {"from-lastad", false, 0, "LastAd=9", 9},
      {"stored-zero", true, 0, "Norvane=13", 13},
      {"none", false, 0, nullptr, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::FreshRegistryStore store;
    ASSERT_TRUE(testsupport::SetRawValue("global", "AddonName", REG_SZ, "std"));
    if (c.stored) {
      ASSERT_TRUE(testsupport::SetRawValue("profile", "AffID", REG_DWORD, velmo::LittleEndianBytes(c.storedId)));
    }
    const std::string base = FreshWebBase(c.name);
    if (c.cookie != nullptr) {
      const std::string cookie(c.cookie);
      const std::string name = cookie.substr(0, cookie.find('='));
      const std::string data = cookie.substr(cookie.find('=') + 1) + ";expires=Sat, 01-Jan-2050 00:00:00 GMT";
      ASSERT_TRUE(InternetSetCookieA(base.c_str(), name.c_str(), data.c_str()));
    }
    transfertest::ScopedEnvironment env;
    env.Set("VELMO_WEB_BASE", base.c_str());
    CVelmoWeb().SetCookies();

    DWORD type = 0;
    std::string affId;
    ASSERT_TRUE(testsupport::RawValue("profile", "AffID", &type, &affId));
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(affId, velmo::LittleEndianBytes(c.expectedId));
    std::vector<std::string> expected = {"Norvane=" + std::to_string(c.expectedId), "addon=std"};
    if (c.cookie != nullptr && std::string(c.cookie).rfind("LastAd", 0) == 0) expected.push_back(c.cookie);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(CookiesOf(base), expected);
  }
}

// The "addon" cookie as WinINet's store takes it and a transfer to the site
// sends it. SetCookies hands the add-on name to InternetSetCookieA as the
// cookie's value, "%XX" for what would end it; what the platform then makes
// of an empty or a very long value is its own. Wine 8 sends an empty value
// as a bare "addon", with no "=", and keeps a 5000-byte value whole, where
// the Linux build sends "addon=" and removes a cookie of more than 4096
// bytes (tests/unit/weblinks/ContentAndCookiesTest.cpp).
TEST(DllCookies, TheAddonCookieAsTheSiteReceivesIt) {
  struct Case {
    const char* name;
    std::string addonName;
    std::string sentUnderWine;  // the "addon" cookie of the Cookie header
  };
  const Case cases[] = {
      {"plain", "std", "addon=std"},
      {"empty", "", "addon"},
      {"long", std::string(5000, 'n'), "addon=" + std::string(5000, 'n')},
  };
  // One proxy for the process: Wine's WinINet reads http_proxy once.
  testsupport::ScriptedServer server;
  server.SetDefault(testsupport::Script::Response(200, "ok"));
  transfertest::ScopedEnvironment env;
  transfertest::UseAsProxy(env, server);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::FreshRegistryStore store;
    ASSERT_TRUE(testsupport::SetRawValue("global", "AddonName", REG_SZ, c.addonName));
    ASSERT_TRUE(
        testsupport::SetRawValue("profile", "AffID", REG_DWORD, velmo::LittleEndianBytes(7u)));
    const std::string base = FreshWebBase(c.name);
    env.Set("VELMO_WEB_BASE", base.c_str());
    CVelmoWeb().SetCookies();

    const std::size_t before = server.Requests().size();
    const transfertest::Fetched fetched = transfertest::Fetch(base.substr(7) + "/page.asp");
    ASSERT_EQ(fetched.result, 0) << "status " << fetched.status;
    ASSERT_EQ(server.Requests().size(), before + 1);
    std::vector<std::string> sent;
    for (const std::string& line : testsupport::HeadLines(server.Requests().back())) {
      if (line.rfind("Cookie: ", 0) != 0) continue;
      const std::string value = line.substr(8);
      for (std::size_t start = 0; start < value.size();) {
        std::size_t end = value.find("; ", start);
        if (end == std::string::npos) end = value.size();
        sent.push_back(value.substr(start, end - start));
        start = end + 2;
      }
    }
    std::sort(sent.begin(), sent.end());
    EXPECT_NE(std::find(sent.begin(), sent.end(), "Norvane=7"), sent.end())
        << server.Requests().back();
    if (testsupport::UnderWine()) {
      EXPECT_EQ(sent, (std::vector<std::string>{"Norvane=7", c.sentUnderWine}));
    }
  }
}

}  // namespace
