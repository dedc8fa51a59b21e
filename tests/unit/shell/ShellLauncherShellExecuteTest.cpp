// What the shell on ShellExecuteA does beyond the shell's contract
// (tests/contract/ShellLauncherContract.cpp), run under Wine with a real
// browser program (recording_browser.exe) that records how it was started:
// the C runtime's argv agrees with CommandLineToArgvW, the show command
// reaches the program, a program that cannot be started is reported, the
// default handler gets an address that would split its command as one
// argument, and an address longer than the service takes starts nothing.
#include <gtest/gtest.h>
#include <windows.h>

#include <iterator>
#include <string>
#include <vector>

#include "platform/shell/ShellLauncher.h"
#include "tests/support/windows/RecordingBrowser.h"
#include "tests/support/windows/UnderWine.h"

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

// The shell writes the address into the handler's command ("%1") as plain
// text: what would end the quoted argument there goes percent-encoded, and
// the handler gets one argument, the rest of the address as it was.
TEST_F(ShellLauncherShellExecute, TheDefaultHandlerGetsTheAddressAsOneArgument) {
  testsupport::RecordingDefaultHandler handler;
  struct Case {
    std::string address;
    std::string received;
  };
  const Case cases[] = {
      {"http://h/page.asp?page=x\" --evil \"y", "http://h/page.asp?page=x%22%20--evil%20%22y"},
      {"http://h/a b.asp?x=1 2", "http://h/a%20b.asp?x=1%202"},
      {"http://h/a?x=\t\r\n\x01\x7f", "http://h/a?x=%09%0D%0A%01%7F"},
      {"http://h/a?q=%22&r='s'&t=<x>|^&u=a\\b", "http://h/a?q=%22&r='s'&t=<x>|^&u=a\\b"},
      // Before the command's closing quote, backslashes would escape it.
      {"http://h/dir\\", "http://h/dir%5C"},
      {"http://h/dir\\\\", "http://h/dir%5C%5C"},
      {"http://h/q\\\"", "http://h/q\\%22"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].address);
    ASSERT_TRUE(velmo::ShellOpenWithDefaultHandler(cases[i].address, velmo::kShowNormal));
    const std::vector<LaunchRecord> records = browser.WaitForRecords(i + 1);
    ASSERT_EQ(records.size(), i + 1);
    EXPECT_EQ(records[i].args, std::vector<std::string>{cases[i].received})
        << records[i].commandLine;
    EXPECT_EQ(records[i].crtArgs, std::vector<std::string>{cases[i].received})
        << records[i].commandLine;
  }
}

// An address of `length` characters: an http address filled with 'a', and a
// blank at the end when `blank` is set.
std::string AddressOfLength(std::size_t length, bool blank = false) {
  std::string address = "http://h/a.asp?x=";
  address.resize(length - (blank ? 1 : 0), 'a');
  if (blank) address += ' ';
  return address;
}

// CreateProcess takes 32,767 characters of command line with its zero: the
// program in quotes, a blank and the address (quoted when it holds a blank)
// fill them exactly at the longest address, which arrives whole; one more
// character starts nothing, where the system would cut the address short.
TEST_F(ShellLauncherShellExecute, TheLongestCommandLineAndOneCharacterMore) {
  const std::string program = RecordingBrowser::Program();
  const std::size_t longest = 32766 - (program.size() + 3);
  struct Case {
    std::size_t length;
    bool blank;  // quoted: two characters more
    bool started;
  };
  const Case cases[] = {
      {longest, false, true},
      {longest + 1, false, false},
      {longest - 2, true, true},
      {longest - 1, true, false},
  };
  std::size_t started = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + (c.blank ? " with a blank" : ""));
    const std::string address = AddressOfLength(c.length, c.blank);
    EXPECT_EQ(velmo::ShellOpenWithProgram(program, address, velmo::kShowNormal), c.started);
    if (!c.started) continue;
    const std::vector<LaunchRecord> records = browser.WaitForRecords(++started);
    ASSERT_EQ(records.size(), started);
    EXPECT_TRUE(records.back().args == std::vector<std::string>{address})
        << "the address arrived as " << records.back().args.size() << " arguments of "
        << (records.back().args.empty() ? 0 : records.back().args[0].size()) << " characters";
  }
  // A program started by a refused call would have recorded before this one.
  EXPECT_TRUE(velmo::ShellOpenWithProgram(program, "http://h/after", velmo::kShowNormal));
  const std::vector<LaunchRecord> records = browser.WaitForRecords(started + 1);
  ASSERT_EQ(records.size(), started + 1);
  EXPECT_EQ(records.back().args, std::vector<std::string>{"http://h/after"});
}

// Over 2083 characters (INTERNET_MAX_URL_LENGTH without its zero), counted
// as the handler would get them, the address goes to no handler.
TEST_F(ShellLauncherShellExecute, AnAddressOverTheUrlLimitGoesToNoHandler) {
  testsupport::RecordingDefaultHandler handler;
  EXPECT_FALSE(velmo::ShellOpenWithDefaultHandler(AddressOfLength(2084), velmo::kShowNormal));
  // 2083 characters, and the blank's "%20" makes 2085.
  EXPECT_FALSE(velmo::ShellOpenWithDefaultHandler(AddressOfLength(2083, true), velmo::kShowNormal));
  EXPECT_FALSE(velmo::ShellOpenWithDefaultHandler(AddressOfLength(40000), velmo::kShowNormal));
  ASSERT_TRUE(velmo::ShellOpenWithDefaultHandler("http://h/after", velmo::kShowNormal));
  const std::vector<LaunchRecord> records = browser.WaitForRecords(1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].args, std::vector<std::string>{"http://h/after"});
}

TEST_F(ShellLauncherShellExecute, TheLongestUrlGoesToTheHandlerWhole) {
  if (testsupport::UnderWine()) {
    GTEST_SKIP() << "Wine: its shell overflows a buffer of about 1,000 characters when it writes "
                    "a long address into the handler's command (docs/windows.md)";
  }
  testsupport::RecordingDefaultHandler handler;
  for (const bool blank : {false, true}) {
    // 2083 characters as the handler gets them: a blank is three.
    const std::string address = AddressOfLength(blank ? 2081 : 2083, blank);
    ASSERT_TRUE(velmo::ShellOpenWithDefaultHandler(address, velmo::kShowNormal));
  }
  const std::vector<LaunchRecord> records = browser.WaitForRecords(2);
  ASSERT_EQ(records.size(), 2u);
  for (const LaunchRecord& record : records) {
    ASSERT_EQ(record.args.size(), 1u);
    EXPECT_EQ(record.args[0].size(), 2083u);
  }
}

}  // namespace
