// QuoteWindowsArgument against the parser of Windows programs: quoted and put
// on a command line between a program and another argument,
// CommandLineToArgvW gives every argument back as it was.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "platform/shell/CommandLineArgumentWindows.h"

namespace {

using velmo::QuoteWindowsArgument;

std::wstring Wide(const std::string& text) {
  const int size = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &wide[0], size);
  wide.pop_back();
  return wide;
}

std::string Narrow(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, text, -1, &narrow[0], size, nullptr, nullptr);
  narrow.pop_back();
  return narrow;
}

std::vector<std::string> Split(const std::string& commandLine) {
  int count = 0;
  wchar_t** args = CommandLineToArgvW(Wide(commandLine).c_str(), &count);
  std::vector<std::string> split;
  if (args == nullptr) return split;
  for (int i = 0; i < count; ++i) split.push_back(Narrow(args[i]));
  LocalFree(args);
  return split;
}

const std::vector<std::string> kArguments = {
    "http://h/a.asp?x=1&y=2",
    "http://h/a b.asp?x=1 2",
    "",
    " ",
    "\t",
    "\"",
    "\"\"",
    "a\"b",
    "\"quoted\" and not",
    "a\\b\\\\c",
    "trailing\\",
    "trailing space\\",
    "trailing space\\\\",
    "\\\"",
    "a b\\\"c",
    "a\\\\\\\"b c",
    "\\\\server\\share\\a b",
    "C:\\Program Files\\",
    "http://h/a.asp?x=&|<>^%PATH%!x!`y`$(z)",
    "line\nbreak",
    "vertical\vtab",
    "http://h/a.asp?q=\"1\"&r='2'",
    "-leading dash",
    "\xe9t\xe9",  // in the ANSI code page
};

TEST(WindowsArgument, CommandLineToArgvWGivesEachArgumentBack) {
  for (const std::string& argument : kArguments) {
    SCOPED_TRACE(argument);
    const std::string commandLine =
        "C:\\b\\browser.exe " + QuoteWindowsArgument(argument) + " " + QuoteWindowsArgument("next");
    EXPECT_EQ(Split(commandLine),
              (std::vector<std::string>{"C:\\b\\browser.exe", argument, "next"}))
        << commandLine;
  }
}

// The quoted forms themselves: plain arguments stay as they are, so that a
// program that reads its raw command line sees the address it was given.
TEST(WindowsArgument, QuotesOnlyWhatNeedsIt) {
  struct Case {
    std::string argument;
    std::string quoted;
  };
  const Case cases[] = {
      {"http://h/a.asp?x=1&y=2", "http://h/a.asp?x=1&y=2"},
      {"a\\b\\", "a\\b\\"},
      {"a\\\"b", "\"a\\\\\\\"b\""},
      {"a b", "\"a b\""},
      {"", "\"\""},
      {"a b\\", "\"a b\\\\\""},
      {"a\"b", "\"a\\\"b\""},
      {"a\\b c", "\"a\\b c\""},
  };
  for (const Case& c : cases) EXPECT_EQ(QuoteWindowsArgument(c.argument), c.quoted) << c.argument;
}

}  // namespace
