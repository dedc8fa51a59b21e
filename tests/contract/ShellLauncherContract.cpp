// The contract of the shell (platform/shell/ShellLauncher.h), held by
// whichever backend the program links (posix_spawn on Linux, ShellExecuteA on
// Windows): a real recording browser program records how it was started. The
// address arrives as one argument whatever it holds, a program in a folder
// with spaces is started as itself, the default handler gets the address,
// and the platform names its switch characters.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/shell/ShellLauncher.h"
#ifdef _WIN32
#  include "tests/support/windows/RecordingBrowser.h"
#else
#  include "tests/support/RecordingBrowser.h"
#  include "tests/support/TempProfile.h"
#endif

namespace {

using testsupport::LaunchRecord;
using testsupport::RecordingBrowser;

// The recording browser as the platform's default handler for the object's
// life: the open command of HKEY_CLASSES_ROOT\http on Windows, "xdg-open"
// first on PATH on Linux.
class RecordingAsDefaultHandler {
 public:
  explicit RecordingAsDefaultHandler(RecordingBrowser& browser) {
#ifdef _WIN32
    (void)browser;
#else
    browser.InstallAsDefaultHandler();
#endif
  }

#ifdef _WIN32
 private:
  testsupport::RecordingDefaultHandler handler_;
#endif
};

// A folder of the test's own.
#ifdef _WIN32
using TempFolder = testsupport::TempFolder;
std::string PathOf(const TempFolder& folder) { return folder.path(); }
#else
using TempFolder = testsupport::TempProfile;
std::string PathOf(const TempFolder& folder) { return folder.root(); }
#endif

class ShellLauncherContract : public ::testing::Test {
 protected:
  // Opens `address` with the recording browser and returns its record.
  LaunchRecord OpenWithBrowser(const std::string& address) {
    const std::size_t before = browser.Records().size();
    EXPECT_TRUE(
        velmo::ShellOpenWithProgram(RecordingBrowser::Program(), address, velmo::kShowNormal));
    const std::vector<LaunchRecord> records = browser.WaitForRecords(before + 1);
    return records.size() > before ? records[before] : LaunchRecord();
  }

  RecordingBrowser browser;
};

TEST_F(ShellLauncherContract, TheAddressArrivesAsOneArgumentUnchanged) {
  const std::vector<std::string> addresses = {
      "http://h/a.asp?x=1&y=2",
      "http://h/a b.asp?x=1 2",
      "http://h/a.asp?q=\"quoted\"&r='single'",
      "http://h/\"a b\"",
      "http://h/a.asp?x=1&y=2|more<in>out^caret;semi",
      "http://h/a.asp?x=%PATH%&y=%%&z=!PATH!&w=$HOME&v=`id`",
      "http://h/dir\\",
      "http://h/a b\\",
      "http://h/a b\\\\",
      "http://h/a\\\"b c",
      "http://h/a.asp?x=1\ty=2",
      "file:///C:/Program Files/page.html",
      "",
      " -leading space is no option",
  };
  for (const std::string& address : addresses) {
    SCOPED_TRACE(address);
    EXPECT_EQ(OpenWithBrowser(address).args, std::vector<std::string>{address});
  }
}

// Browsers live under "C:\Program Files" or "/opt/Some Browser": a program
// path with spaces is started as the program, not split.
TEST_F(ShellLauncherContract, ABrowserInAFolderWithSpaces) {
  TempFolder folder;
  const std::filesystem::path program =
      std::filesystem::path(PathOf(folder)) / "Program Files" / "Recording Browser" /
      ("browser a" + std::filesystem::path(RecordingBrowser::Program()).extension().string());
  std::filesystem::create_directories(program.parent_path());
  std::filesystem::copy_file(RecordingBrowser::Program(), program);
  ASSERT_TRUE(velmo::ShellOpenWithProgram(program.string(), "http://h/a b", velmo::kShowNormal));
  const std::vector<LaunchRecord> records = browser.WaitForRecords(1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].args, std::vector<std::string>{"http://h/a b"});
}

// With no browser set, the address goes to the platform's default handler,
// which gets it as its one argument: on Windows with its blank as "%20", as
// the shell writes it into the handler's command as plain text.
TEST_F(ShellLauncherContract, TheDefaultHandlerOpensTheAddress) {
  RecordingAsDefaultHandler handler(browser);
  ASSERT_TRUE(
      velmo::ShellOpenWithDefaultHandler("http://h/a b.asp?x=1&y=2", velmo::kShowNoActivate));
  const std::vector<LaunchRecord> records = browser.WaitForRecords(1);
  ASSERT_EQ(records.size(), 1u);
#ifdef _WIN32
  EXPECT_EQ(records[0].args, std::vector<std::string>{"http://h/a%20b.asp?x=1&y=2"});
#else
  EXPECT_EQ(records[0].args, std::vector<std::string>{"http://h/a b.asp?x=1&y=2"});
#endif
}

// The characters by which the platform's programs read a switch, which the
// callers refuse at the start of an address: "-" everywhere, and "/" on
// Windows, whose programs take "/x" switches too.
TEST_F(ShellLauncherContract, ThePlatformNamesItsSwitchCharacters) {
#ifdef _WIN32
  const bool slashIsASwitch = true;
#else
  const bool slashIsASwitch = false;
#endif
  struct Case {
    const char* address;
    bool readsAsSwitch;
  };
  const Case cases[] = {
      {"-", true},
      {"-x", true},
      {"--new-window", true},
      {"-url=http://h/", true},
      {"/c calc", slashIsASwitch},
      {"/", slashIsASwitch},
      {"", false},
      {" -leading space", false},
      {"http://h/-x", false},
      {"http://h//x", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(velmo::ShellReadsAsSwitch(c.address), c.readsAsSwitch) << "'" << c.address << "'";
  }
}

}  // namespace
