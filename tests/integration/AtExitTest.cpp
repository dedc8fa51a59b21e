// Processes that call exit() while other threads are inside the library: a
// transfer blocked on the network (detach closes it during static
// destruction), and eight threads inside the locked identity operations (the
// lock is never destroyed under them). Each process must end with its own
// status, never a crash or a hang.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempProfile.h"

namespace {

TEST(AtExit, ExitWhileThreadsAreInsideTheLibraryEndsCleanly) {
  // The helpers' threads are never joined and what they hold is never
  // freed; under the sanitizers only errors count here, not leaks.
  auto withOption = [](const char* name, const char* option) {
    const char* current = std::getenv(name);
    return std::string(name) + "=" + (current != nullptr ? current : "") + ":" + option;
  };
  const std::vector<std::string> env = {withOption("ASAN_OPTIONS", "detect_leaks=0"),
                                        withOption("TSAN_OPTIONS", "report_thread_leaks=0")};
  struct Case {
    const char* helper;
    int runs;
  };
  for (const Case& c : {Case{"transfer_at_exit", 5}, Case{"identity_at_exit", 10}}) {
    testsupport::TempProfile profile;
    for (int run = 0; run < c.runs; ++run) {
      const testsupport::ProcessResult r =
          testsupport::RunProcess({testsupport::BinDir() + "/" + c.helper}, env);
      ASSERT_EQ(r.exitCode, 0) << c.helper << " run " << run << ": " << r.err;
    }
  }
}

}  // namespace
