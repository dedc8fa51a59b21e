// Runs a program as a child process with an argv (posix_spawn, never a
// shell): to completion with its output collected, or as a Child that a test
// streams from, signals and waits for.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// How a child ended.
struct ExitStatus {
  int code = -1;   // the exit code, or -1 when a signal ended the child
  int signal = 0;  // the signal that ended it, or 0
  bool exited() const { return code >= 0; }
};

struct ChildOptions {
  // NAME=VALUE entries over the current environment.
  std::vector<std::string> env;
  // A pipe that stays open until CloseStdin, when the child reads end of
  // file; else /dev/null.
  bool pipeStdin = false;
  // stderr is collected by ReadToEnd; else it goes to `stderrFile`, or is
  // shared with this process when that is empty.
  bool captureStderr = false;
  std::string stderrFile;  // created or truncated, owner-only
};

// A running program with its stdout on a pipe. The object owns the process
// and every descriptor: it kills (SIGKILL) and reaps a child still running
// when it goes, so that a failing test leaves no process behind. Every
// descriptor is close-on-exec in this process, so another child started at
// the same time on another thread inherits none of them.
class Child {
 public:
  // Starts argv[0] (searched on PATH when it holds no slash). Throws
  // std::runtime_error when the program cannot be started.
  explicit Child(const std::vector<std::string>& argv, const ChildOptions& options = {});
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }

  // The next line of stdout without its newline; nothing when `timeout`
  // passes first or stdout ends (text after the last newline is left for
  // ReadToEnd).
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);
  // Everything on stdout (and stderr, when captured) until the child closes
  // them, after any lines already read.
  void ReadToEnd(std::string* out, std::string* err = nullptr);

  // Only with ChildOptions::pipeStdin.
  void CloseStdin();

  // Sends `signal` unless the child has been waited for already.
  void Kill(int signal = SIGKILL);
  // Waits until the child ends; later calls give the same status.
  ExitStatus Wait();

 private:
  pid_t pid_ = -1;
  std::optional<ExitStatus> status_;
  int stdin_ = -1;
  int stdout_ = -1;
  int stderr_ = -1;
  std::string pending_;  // read from stdout, not yet handed out as a line
};

struct ProcessResult {
  int exitCode = -1;  // -1 when the child did not exit normally
  std::string out;
  std::string err;
};

// Runs argv[0] as Child does, with `env` over the current environment and
// stdin on /dev/null, and collects its stdout and stderr. A program that
// cannot be started gives exit code -1 and the reason in `err`.
ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::vector<std::string>& env = {});

// The folder of the build's programs (<build>/bin), from VELMO_BIN_DIR.
std::string BinDir();

// Runs the build's velmo CLI with `args`, as RunProcess does.
ProcessResult Velmo(std::vector<std::string> args, const std::vector<std::string>& env = {});

}  // namespace testsupport
