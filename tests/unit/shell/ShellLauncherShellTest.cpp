// The page openings on ShellExecuteA, run under Wine: a real browser program
// (recording_browser.exe) records how it was started. The address arrives as
// one argument whatever it holds, the show command reaches the program, and
// an address that reads as an option is never handed on.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/shell/ShellLauncher.h"
#include "tests/support/windows/RecordingBrowser.h"

namespace {

using testsupport::LaunchRecord;
using testsupport::RecordingBrowser;

class ShellLauncher : public ::testing::Test {
 protected:
  // Opens `address` with the recording browser and returns its record.
  LaunchRecord OpenWithBrowser(const std::string& address, int32_t show = velmo::kShowNormal) {
    const std::size_t before = browser.Records().size();
    EXPECT_TRUE(velmo::ShellOpenWithProgram(RecordingBrowser::Program(), address, show));
    const std::vector<LaunchRecord> records = browser.WaitForRecords(before + 1);
    return records.size() > before ? records[before] : LaunchRecord();
  }

  RecordingBrowser browser;
};

TEST_F(ShellLauncher, TheAddressArrivesAsOneArgumentUnchanged) {
  const std::vector<std::string> addresses = {
      "http://h/a.asp?x=1&y=2",
      "http://h/a b.asp?x=1 2",
      "http://h/a.asp?q=\"quoted\"&r='single'",
      "http://h/\"a b\"",
      "http://h/a.asp?x=1&y=2|more<in>out^caret",
      "http://h/a.asp?x=%PATH%&y=%%&z=!PATH!",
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
    const LaunchRecord start = OpenWithBrowser(address);
    EXPECT_EQ(start.args, std::vector<std::string>{address}) << start.commandLine;
    EXPECT_EQ(start.crtArgs, std::vector<std::string>{address}) << start.commandLine;
  }
}

// Browsers live under "C:\Program Files": a program path with spaces is
// started as the program, not split.
TEST_F(ShellLauncher, ABrowserInAFolderWithSpaces) {
  testsupport::TempFolder folder;
  const std::filesystem::path program =
      std::filesystem::path(folder.path()) / "Program Files" / "Recording Browser" / "browser a.exe";
  std::filesystem::create_directories(program.parent_path());
  std::filesystem::copy_file(RecordingBrowser::Program(), program);
  ASSERT_TRUE(velmo::ShellOpenWithProgram(program.string(), "http://h/a b", velmo::kShowNormal));
  const std::vector<LaunchRecord> records = browser.WaitForRecords(1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].args, std::vector<std::string>{"http://h/a b"});
}

TEST_F(ShellLauncher, TheShowCommandReachesTheProgram) {
  EXPECT_EQ(OpenWithBrowser("http://h/uninstall.asp", velmo::kShowNoActivate).showWindow,
            velmo::kShowNoActivate);
  EXPECT_EQ(velmo::ShellLastShowCommand(), velmo::kShowNoActivate);
  EXPECT_EQ(OpenWithBrowser("http://h/page.asp", velmo::kShowNormal).showWindow,
            velmo::kShowNormal);
  EXPECT_EQ(velmo::ShellLastShowCommand(), velmo::kShowNormal);
}

TEST_F(ShellLauncher, AnAddressThatReadsAsAnOptionIsNeverHandedOn) {
  for (const char* address : {"-", "-x", "--new-window", "-url=http://h/"}) {
    EXPECT_FALSE(velmo::ShellOpenWithProgram(RecordingBrowser::Program(), address,
                                             velmo::kShowNormal))
        << address;
    EXPECT_FALSE(velmo::ShellOpenWithDefaultHandler(address, velmo::kShowNormal)) << address;
  }
  // A browser started by one of the calls above would have started before
  // this one, and its record would come first.
  const LaunchRecord start = OpenWithBrowser("http://h/after");
  EXPECT_EQ(start.args, std::vector<std::string>{"http://h/after"});
  EXPECT_EQ(browser.Records().size(), 1u);
}

// With no browser set, the shell opens the address with the handler of its
// scheme, with the default verb; the handler gets it through its registered
// command ("%1"), with the show command.
TEST_F(ShellLauncher, TheDefaultHandlerOpensTheAddress) {
  testsupport::RecordingDefaultHandler handler;
  ASSERT_TRUE(velmo::ShellOpenWithDefaultHandler("http://h/a b.asp?x=1&y=2",
                                                 velmo::kShowNoActivate));
  const std::vector<LaunchRecord> records = browser.WaitForRecords(1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].args, std::vector<std::string>{"http://h/a b.asp?x=1&y=2"});
  EXPECT_EQ(records[0].showWindow, velmo::kShowNoActivate);
}

TEST_F(ShellLauncher, AProgramThatCannotBeStartedIsReported) {
  testsupport::TempFolder folder;
  EXPECT_FALSE(velmo::ShellOpenWithProgram(folder.path() + "\\missing.exe", "http://h/",
                                           velmo::kShowNormal));
}

}  // namespace
