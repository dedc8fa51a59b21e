// What the shell on ShellExecuteA does beyond the shell's contract
// (tests/contract/ShellLauncherContract.cpp), run under Wine with a real
// browser program (recording_browser.exe) that records how it was started:
// the C runtime's argv agrees with CommandLineToArgvW, the show command
// reaches the program, and a program that cannot be started is reported.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/shell/ShellLauncher.h"
#include "tests/support/windows/RecordingBrowser.h"

namespace {

using testsupport::LaunchRecord;
using testsupport::RecordingBrowser;

class ShellLauncherShellExecute : public ::testing::Test {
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

// The contract holds the address to CommandLineToArgvW's parse; a program
// built on the C runtime parses its command line itself, with the same
// result.
TEST_F(ShellLauncherShellExecute, TheCRuntimeReadsTheSameArgument) {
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
    EXPECT_EQ(start.crtArgs, std::vector<std::string>{address}) << start.commandLine;
  }
}

TEST_F(ShellLauncherShellExecute, TheShowCommandReachesTheProgram) {
  EXPECT_EQ(OpenWithBrowser("http://h/uninstall.asp", velmo::kShowNoActivate).showWindow,
            velmo::kShowNoActivate);
  EXPECT_EQ(OpenWithBrowser("http://h/page.asp", velmo::kShowNormal).showWindow,
            velmo::kShowNormal);
}

// The handler of the scheme gets the show command through its registered
// command ("%1").
TEST_F(ShellLauncherShellExecute, TheDefaultHandlerGetsTheShowCommand) {
  testsupport::RecordingDefaultHandler handler;
  ASSERT_TRUE(velmo::ShellOpenWithDefaultHandler("http://h/a.asp", velmo::kShowNoActivate));
  const std::vector<LaunchRecord> records = browser.WaitForRecords(1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].showWindow, velmo::kShowNoActivate);
}

TEST_F(ShellLauncherShellExecute, AProgramThatCannotBeStartedIsReported) {
  testsupport::TempFolder folder;
  EXPECT_FALSE(velmo::ShellOpenWithProgram(folder.path() + "\\missing.exe", "http://h/",
                                           velmo::kShowNormal));
}

}  // namespace
