// A process that exits while a transfer is blocked: the library's detach
// closes the transfer during static destruction, and the process ends cleanly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempProfile.h"

namespace {

TEST(TransferAtExit, ExitDuringABlockedTransferEndsCleanly) {
  testsupport::TempProfile profile;
  // The helper's threads are never joined and what they hold is never
  // freed; under the sanitizers only errors count here, not leaks.
  auto withOption = [](const char* name, const char* option) {
    const char* current = std::getenv(name);
    return std::string(name) + "=" + (current != nullptr ? current : "") + ":" + option;
  };
  const std::vector<std::string> env = {withOption("ASAN_OPTIONS", "detect_leaks=0"),
                                        withOption("TSAN_OPTIONS", "report_thread_leaks=0")};
  for (int run = 0; run < 5; ++run) {
    const testsupport::ProcessResult r =
        testsupport::RunProcess({testsupport::BinDir() + "/transfer_at_exit"}, env);
    EXPECT_EQ(r.exitCode, 0) << r.err;
  }
}

}  // namespace
