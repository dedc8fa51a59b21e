// The child process fixture itself: the argv arrives intact with no shell in
// between, lines come with a timeout, signals and exit codes are reported,
// and a Child that goes leaves neither a process nor a descriptor behind.
#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace {

using testsupport::Child;
using testsupport::ChildOptions;

// Starts real programs through Child and checks what comes back over the pipes and from Wait. The
// programs are standard tools with known behaviour: printf echoes its arguments, cat runs for as
// long as its stdin stays open, and false exits with 1. ReadLine gives nullopt both on a timeout
// and at the end of output, so the exit status is checked as well where the difference matters.
constexpr std::chrono::seconds kWait{20};

int OpenDescriptorCount() {
  int count = 0;
  // The open folder holds a descriptor of its own, so each count is one too high. Comparing two
  // counts cancels that out.
  DIR* folder = opendir("/proc/self/fd");
  while (const dirent* entry = readdir(folder)) count += entry->d_name[0] != '.';
  closedir(folder);
  return count;
}

ChildOptions WithStdinPipe() {
  ChildOptions options;
  options.pipeStdin = true;
  return options;
}

TEST(ChildProcess, EveryArgumentArrivesIntactWithoutAShell) {
  const std::vector<std::string> arguments = {
      "two words", "", "$HOME", "*", "'quoted'", "a;b|c&&d", "back\\slash", "tab\there", "é"};
  // printf reuses its format until the arguments run out, so each one becomes a line. The empty
  // argument gives an empty line, which must be read as "" and not as nullopt.
  std::vector<std::string> argv = {"printf", "%s\\n"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  Child child(argv);
  for (const std::string& expected : arguments) EXPECT_EQ(child.ReadLine(kWait), expected);
  EXPECT_EQ(child.ReadLine(kWait), std::nullopt) << "stdout ends with the program";
  const testsupport::ExitStatus status = child.Wait();
  EXPECT_TRUE(status.exited());
  EXPECT_EQ(status.code, 0);
}

TEST(ChildProcess, ALineTheChildHasNotWrittenTimesOut) {
  Child child({"cat"}, WithStdinPipe());
  EXPECT_EQ(child.ReadLine(std::chrono::milliseconds(50)), std::nullopt);
  child.CloseStdin();
  EXPECT_EQ(child.ReadLine(kWait), std::nullopt) << "end of file once cat sees it on stdin";
  EXPECT_EQ(child.Wait().code, 0);
}

TEST(ChildProcess, ExitCodesAndSignalsAreReported) {
  Child failing({"false"});
  EXPECT_EQ(failing.Wait().code, 1);
  EXPECT_EQ(failing.Wait().code, 1) << "a second wait gives the same status";

  Child killed({"cat"}, WithStdinPipe());
  // cat is still blocked on its open stdin here, so the signal ends it and not a normal exit.
  killed.Kill(SIGTERM);
  const testsupport::ExitStatus status = killed.Wait();
  EXPECT_FALSE(status.exited());
  EXPECT_EQ(status.code, -1);
  EXPECT_EQ(status.signal, SIGTERM);
  killed.Kill(SIGKILL);  // after the wait: nothing to signal, and no other process hit
  EXPECT_EQ(killed.Wait().signal, SIGTERM);
}

TEST(ChildProcess, EnvironmentEntriesReplaceThisProcesssOwn) {
  ChildOptions options;
  options.env = {"HOME=/elsewhere", "VELMO_CHILD_TEST=set"};
  Child child({"printenv", "HOME", "VELMO_CHILD_TEST"}, options);
  EXPECT_EQ(child.ReadLine(kWait), "/elsewhere");
  EXPECT_EQ(child.ReadLine(kWait), "set");
  EXPECT_EQ(child.Wait().code, 0);
}

TEST(ChildProcess, AChildThatGoesIsKilledAndReapedWithItsDescriptors) {
  const int before = OpenDescriptorCount();
  pid_t pid = -1;
  {
    ChildOptions options = WithStdinPipe();
    options.captureStderr = true;
    Child running({"cat"}, options);
    // The pid is copied out because the Child is destroyed at the end of this block, and the
    // checks below need the number.
    pid = running.pid();
    EXPECT_GT(OpenDescriptorCount(), before);
  }
  // Signal 0 delivers nothing and only asks whether the pid exists. A zombie still exists, so
  // ESRCH shows that the child was reaped as well as killed.
  EXPECT_EQ(kill(pid, 0), -1) << "the child is still there, or a zombie";
  EXPECT_EQ(errno, ESRCH);
  EXPECT_EQ(OpenDescriptorCount(), before);
}

TEST(ChildProcess, AProgramThatCannotStartIsAClearError) {
  EXPECT_THROW(Child({"/nonexistent/program"}), std::runtime_error);
  // The constructor throws, while RunProcess turns the same failure into exit code -1 with the
  // reason in err.
  const testsupport::ProcessResult result = testsupport::RunProcess({"/nonexistent/program"});
  EXPECT_EQ(result.exitCode, -1);
  EXPECT_NE(result.err.find("cannot start /nonexistent/program"), std::string::npos) << result.err;
}

}  // namespace
