// The recording browser of the Windows shell tests: a real program
// (recording_browser.exe) that ShellExecuteA starts, which records how it was
// started. This fixture owns the record file and the event the program sets,
// and sets the environment the program reads (VELMO_RECORD_FILE,
// VELMO_RECORD_EVENT), which ShellExecuteA hands on.
//
// Record format: NUL-terminated "name=value" fields ("cmdline", "show", one
// "arg" per argument from CommandLineToArgvW, one "crtarg" per argument from
// the C runtime's argv), closed by "end".
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tests/support/windows/WindowsProcess.h"

namespace testsupport {

struct LaunchRecord {
  std::string commandLine;           // GetCommandLineA
  int showWindow = -1;               // STARTUPINFO's wShowWindow; -1 when none was given
  std::vector<std::string> args;     // CommandLineToArgvW, without the program
  std::vector<std::string> crtArgs;  // argv[1..]
};

class RecordingBrowser {
 public:
  RecordingBrowser();
  ~RecordingBrowser();
  RecordingBrowser(const RecordingBrowser&) = delete;
  RecordingBrowser& operator=(const RecordingBrowser&) = delete;

  // recording_browser.exe beside the test program.
  static std::string Program();

  // Waits (up to 20 s, woken by each browser's event) until `count` records
  // have arrived, and returns every record so far, in arrival order.
  std::vector<LaunchRecord> WaitForRecords(std::size_t count);
  // The records so far, without waiting.
  std::vector<LaunchRecord> Records() const;

 private:
  TempFolder folder_;
  std::string recordFile_;
  NamedEvent arrived_;
};

// Makes the recording browser the default handler of web addresses, the open
// command of HKEY_CLASSES_ROOT\http, for the object's life, and puts back the
// command it found (Wine's winebrowser, which would hand the address to the
// host's browser). Wine 8 does not read the per-user classes of
// HKEY_CURRENT_USER\Software\Classes, so it is the prefix's own.
class RecordingDefaultHandler {
 public:
  RecordingDefaultHandler();
  ~RecordingDefaultHandler();
  RecordingDefaultHandler(const RecordingDefaultHandler&) = delete;
  RecordingDefaultHandler& operator=(const RecordingDefaultHandler&) = delete;

 private:
  std::string saved_;
  bool hadCommand_ = false;
};

}  // namespace testsupport
