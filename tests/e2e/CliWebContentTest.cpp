// velmo download and velmo cookies as processes against velmo-devserver, on
// a fresh profile: the cached path and its revalidation, the failing result,
// and the affiliate id taken from the web site's cookie.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/DevServerProcess.h"
#include "tests/support/TempProfile.h"

namespace {

using testsupport::ProcessResult;
using testsupport::ReadFile;
using testsupport::Velmo;

// The content folder, made before the server that serves it starts.
std::string MadeFolder(const std::string& path) {
  mkdir(path.c_str(), 0700);
  return path;
}

class CliWebContent : public ::testing::Test {
 protected:
  CliWebContent() {
    server_.UseAsProxy();
    testsupport::WriteFile(folder_ + "/12", "item twelve");
  }

  testsupport::TempProfile profile_;
  const std::string folder_ = MadeFolder(profile_.root() + "/content");
  testsupport::DevServerProcess server_{{"--content-dir", folder_}};
};

TEST_F(CliWebContent, DownloadPrintsTheCachedPathAndRevalidates) {
  ProcessResult r = Velmo({"download", "12"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_FALSE(r.out.empty());
  const std::string path = r.out.substr(0, r.out.size() - 1);
  EXPECT_EQ(path.rfind(profile_.root() + "/cache/velmo/content/", 0), 0u) << path;
  EXPECT_EQ(ReadFile(path), "item twelve");

  r = Velmo({"download", "12"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, path + "\n");
  const std::string log = server_.AccessLog();
  EXPECT_NE(log.find("content.asp?type=client&itemId='12' HTTP/1.1\" 200"), std::string::npos) << log;
  EXPECT_NE(log.find("content.asp?type=client&itemId='12' HTTP/1.1\" 304"), std::string::npos) << log;
}

TEST_F(CliWebContent, DownloadReportsTheFailingResult) {
  ProcessResult r = Velmo({"download", "missing"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("INET_E_OBJECT_NOT_FOUND (0x800C0006)"), std::string::npos) << r.err;
  EXPECT_EQ(Velmo({"download"}).exitCode, 2);
  EXPECT_EQ(Velmo({"download", "a", "b"}).exitCode, 2);
  r = Velmo({"explain", "0x800C0008"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("INET_E_DOWNLOAD_FAILURE"), std::string::npos) << r.out;
}

TEST_F(CliWebContent, CookiesTakeTheAffiliateIdFromTheWebSite) {
  ASSERT_EQ(Velmo({"settings", "set", "global", "AddonName", "std"}).exitCode, 0);
  // A visit to the web site leaves "LastAd" behind.
  ProcessResult r = Velmo({"get", "www.norvane.example/cookies.asp?LastAd=33"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = Velmo({"cookies"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "LastAd=33; Norvane=33; addon=std\n");
  r = Velmo({"settings", "get", "profile", "AffID"});
  EXPECT_EQ(r.out, "33\n") << r.err;

  // From now on the stored id wins over a new "LastAd".
  ASSERT_EQ(Velmo({"get", "www.norvane.example/cookies.asp?LastAd=44"}).exitCode, 0);
  r = Velmo({"cookies"});
  EXPECT_EQ(r.out, "LastAd=44; Norvane=33; addon=std\n");

  // The web site receives both cookies.
  r = Velmo({"get", "www.norvane.example/cookies.asp"});
  EXPECT_NE(r.out.find("  Norvane=33\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  addon=std\n"), std::string::npos) << r.out;
  EXPECT_EQ(Velmo({"cookies", "extra"}).exitCode, 2);
}

}  // namespace
