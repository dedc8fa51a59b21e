// velmo open against velmo-devserver as the product web site, with
// velmo-demo-browser as the configured browser: the address the library
// composes reaches the site, and the page shows the parameters it carried.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/DevServerProcess.h"
#include "tests/support/FolderWatch.h"
#include "tests/support/TempProfile.h"

namespace {

using testsupport::ProcessResult;

std::string DemoBrowser() { return testsupport::BinDir() + "/velmo-demo-browser"; }

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// The file at `path` once the browser has renamed it into place; nothing
// when it has not arrived within 20 s.
std::optional<std::string> WaitForFile(const std::string& path) {
  const std::string folder = path.substr(0, path.rfind('/'));
  if (!testsupport::WaitForFolder(folder, [&] { return Exists(path); }, std::chrono::seconds(20))) {
    return std::nullopt;
  }
  return testsupport::ReadFile(path);
}

class CliOpenWebSite : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<std::vector<std::string>> settings = {
        {"settings", "set", "global", "Language", "9"},
        {"settings", "set", "--text", "global", "AddonName", "std"},
        {"settings", "set", "global", "ChannelType", "2"},
        {"settings", "set", "profile", "AffID", "77"},
        {"settings", "set", "--text", "global", "WebBrowser", DemoBrowser()},
        {"id", "set", "1234"},
    };
    for (const auto& args : settings) {
      const ProcessResult r = Velmo(args);
      ASSERT_EQ(r.exitCode, 0) << r.err;
    }
  }

  // The browser reaches the site directly, whatever proxy the environment
  // names.
  std::vector<std::string> Environment() const {
    return {"VELMO_WEB_BASE=" + base_, "VELMO_DEMO_BROWSER_OUTPUT=" + output_,
            "no_proxy=127.0.0.1"};
  }

  ProcessResult Velmo(const std::vector<std::string>& args) const {
    return testsupport::Velmo(args, Environment());
  }

  // Runs `velmo open ...` and returns what the browser wrote.
  std::string Open(const std::vector<std::string>& args) {
    unlink(output_.c_str());
    std::vector<std::string> command = {"open"};
    command.insert(command.end(), args.begin(), args.end());
    const ProcessResult r = Velmo(command);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return WaitForFile(output_).value_or("(the browser wrote nothing)");
  }

  testsupport::TempProfile profile_;
  testsupport::DevServerProcess server_;
  const std::string base_ = "http://" + server_.address();
  const std::string output_ = profile_.root() + "/page.txt";
};

TEST_F(CliOpenWebSite, PageFaqArrivesWithItsParameters) {
  const std::string page = Open({"page", "faq"});
  EXPECT_EQ(page,
            "address: " + base_ + "/page.asp?page=faq&lang=9&addon=std\n"
            "status: 200\n"
            "Page\n"
            "path: /page.asp\n"
            "query: page=faq&lang=9&addon=std\n"
            "parameters: 3\n"
            "page = faq\n"
            "lang = 9\n"
            "addon = std\n");
  EXPECT_NE(server_.AccessLog().find("\"GET /page.asp?page=faq&lang=9&addon=std HTTP/1.1\" 200 "),
            std::string::npos)
      << server_.AccessLog();
}

TEST_F(CliOpenWebSite, EachPageShowsWhatTheLibraryAdded) {
  const struct Case {
    std::vector<std::string> args;
    std::string address;  // after the base
    std::string items;    // the pairs the page shows
  } cases[] = {
      {{"purchase", "p1"}, "/order.asp?product=p1&aff_id=77&channel=2&lang=9&addon=std",
       "product = p1\naff_id = 77\nchannel = 2\nlang = 9\naddon = std\n"},
      {{"uninstall"}, "/uninstall.asp?version=0&lang=9&addon=std&pn=1234",
       "version = 0\nlang = 9\naddon = std\npn = 1234\n"},
      // The fragment stays with the browser; the site never sees it.
      {{"info", "p1", "top"}, "/more_info.asp?product=p1&lang=9&addon=std#top",
       "product = p1\nlang = 9\naddon = std\n"},
      // The library does not escape the page; the browser encodes what an
      // address cannot hold, and the site shows it back as text, not markup.
      {{"page", "<b>\"x y\"</b>"}, "/page.asp?page=<b>\"x y\"</b>&lang=9&addon=std",
       "page = <b>\"x y\"</b>\nlang = 9\naddon = std\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const std::string page = Open(c.args);
    EXPECT_EQ(page.rfind("address: " + base_ + c.address + "\nstatus: 200\n", 0), 0u) << page;
    EXPECT_NE(page.find("parameters: "), std::string::npos) << page;
    EXPECT_EQ(page.substr(page.find('\n', page.find("parameters: ")) + 1), c.items) << page;
  }
}

TEST_F(CliOpenWebSite, TheBrowserReportsWhatItCouldNotShow) {
  const auto browse = [&](const std::vector<std::string>& args, const std::string& output) {
    std::vector<std::string> argv = {DemoBrowser()};
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::RunProcess(argv, {"VELMO_DEMO_BROWSER_OUTPUT=" + output,
                                          "no_proxy=127.0.0.1"});
  };
  ProcessResult r = browse({base_ + "/nowhere.asp"}, output_);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(WaitForFile(output_), "address: " + base_ + "/nowhere.asp\nstatus: 404\n");

  r = browse({"file:///etc/passwd"}, output_);
  EXPECT_EQ(r.exitCode, 1);
  const std::string refused = WaitForFile(output_).value_or("");
  EXPECT_EQ(refused.rfind("address: file:///etc/passwd\nerror: ", 0), 0u) << refused;
  EXPECT_EQ(refused.find("root:"), std::string::npos) << refused;

  const std::string address = base_ + "/page.asp";
  ASSERT_EQ(server_.Stop(SIGTERM), 0);
  r = browse({address}, output_);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(WaitForFile(output_).value_or("").rfind("address: " + address + "\nerror: ", 0), 0u);

  // Usage errors write nothing.
  unlink(output_.c_str());
  EXPECT_EQ(browse({}, output_).exitCode, 2);
  EXPECT_EQ(browse({address, "extra"}, output_).exitCode, 2);
  EXPECT_EQ(browse({address}, "").exitCode, 2);
  EXPECT_FALSE(Exists(output_));
  // An output file that cannot be written is a failure, told on stderr.
  r = browse({address}, profile_.root() + "/missing/page.txt");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("missing/page.txt"), std::string::npos) << r.err;
}

}  // namespace
