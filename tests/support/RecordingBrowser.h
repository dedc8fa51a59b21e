// The recording browser of the page tests: a real program (recording_browser)
// that the library starts, which records its argv, descriptors and session.
// This fixture owns the record file and the FIFOs, sets the environment the
// program reads, and can put the program first on PATH as "xdg-open".
//
// Record format: NUL-terminated "name=value" fields ("fds", "fd0".."fd2",
// "pid", "ppid", "sid", "sigblk", "sigign", "argv0", one "arg" per
// argument), closed by "end".
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace testsupport {

struct LaunchRecord {
  std::string program;            // argv[0]
  std::vector<std::string> args;  // argv[1..]
  std::string openFds;            // "0,1,2": the descriptors open at start
  std::string stdinTarget, stdoutTarget, stderrTarget;
  pid_t pid = 0, ppid = 0, sid = 0;
  // The signal mask and the ignored signals, as hex masks from
  // /proc/self/status ("0000000000000000" when none).
  std::string blockedSignals, ignoredSignals;
};

class RecordingBrowser {
 public:
  // Creates a folder, the record file's place and the notification FIFO, and
  // sets VELMO_RECORD_FILE and VELMO_RECORD_FIFO.
  RecordingBrowser();
  // Releases held browsers, restores PATH and the environment, removes the
  // folder.
  ~RecordingBrowser();
  RecordingBrowser(const RecordingBrowser&) = delete;
  RecordingBrowser& operator=(const RecordingBrowser&) = delete;

  // The program's path, <build>/bin/recording_browser.
  static std::string Program();

  // Puts a folder holding "xdg-open" (a link to the program) first on PATH.
  void InstallAsDefaultHandler();

  // Browsers started from now on keep running until Release().
  void Hold();
  void Release();

  // Waits (up to 20 s, woken by each browser's notification) until `count`
  // records have arrived, and returns every record so far, in arrival order.
  std::vector<LaunchRecord> WaitForRecords(std::size_t count);
  // The records so far, without waiting.
  std::vector<LaunchRecord> Records() const;

 private:
  std::string folder_;
  std::string recordFile_;
  std::string notifyFifo_;
  std::string holdFifo_;
  int notifyFd_ = -1;
  int holdFd_ = -1;
  std::string savedPath_;
  bool pathChanged_ = false;
};

// Child processes of this process that are still there (zombies included),
// read from /proc.
std::vector<pid_t> ChildrenOfThisProcess();

}  // namespace testsupport
