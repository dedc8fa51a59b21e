// A process that exits while eight threads are inside the library's locked
// operations: the lock is never destroyed under them, so the process ends
// with its own status, never a crash or a hang.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempProfile.h"

namespace {

TEST(IdentityAtExit, ExitWhileThreadsHoldTheLibraryLock) {
  testsupport::TempProfile profile;
  // The helper's threads are never joined; only errors count here, not leaks.
  auto withOption = [](const char* name, const char* option) {
    const char* current = std::getenv(name);
    return std::string(name) + "=" + (current != nullptr ? current : "") + ":" + option;
  };
  const std::vector<std::string> env = {withOption("ASAN_OPTIONS", "detect_leaks=0"),
                                        withOption("TSAN_OPTIONS", "report_thread_leaks=0")};
  for (int run = 0; run < 10; ++run) {
    const testsupport::ProcessResult r =
        testsupport::RunProcess({testsupport::BinDir() + "/identity_at_exit"}, env);
    ASSERT_EQ(r.exitCode, 0) << "run " << run << ": " << r.err;
  }
}

}  // namespace
