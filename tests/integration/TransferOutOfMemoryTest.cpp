// An allocation failure inside the transfer: the result is E_OUT_OF_MEMORY,
// never success, with no body and the status as read. The test program
// replaces the global operator new (which the library shares) to fail one
// chosen size.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "tests/support/ScriptedServer.h"
#include "tests/support/TempProfile.h"
#include "tests/support/TransferFixture.h"

namespace {
std::atomic<size_t> g_failingSize{0};
}  // namespace

void* operator new(size_t size) {
  if (size != 0 && size == g_failingSize.load()) throw std::bad_alloc();
  if (void* p = std::malloc(size != 0 ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

using testsupport::Script;

TEST(TransferOutOfMemory, BodyAllocationFailureIsReported) {
  testsupport::TempProfile profile;
  testsupport::ScriptedServer server;
  transfertest::ScopedEnvironment env;
  transfertest::UseAsProxy(env, server);
  struct Case {
    const char* name;
    Script script;
    size_t failingSize;  // the body buffer's size at that point
  };
  const std::string announced(123457, 'a');
  // Past its first 16 KiB buffer, a body of unknown length doubles it while
  // more bytes come than a probe read takes, and gets a buffer of its own
  // length once they fit.
  auto unannounced = [](size_t size) {
    return Script().Send(Script::Head(200, -1, {"Connection: close"}) + std::string(size, 'u')).Close();
  };
  const Case cases[] = {
      {"preallocated from Content-Length", Script::Response(200, announced), announced.size() + 1},
      {"doubled", unannounced(40000), 32 * 1024},
      {"grown to its length", unannounced(20000), 20000 + 1},
  };
  for (const Case& c : cases) {
    server.Enqueue(c.script);
    g_failingSize = c.failingSize;
    const transfertest::Fetched failed = transfertest::Fetch("memory.test/body");
    g_failingSize = 0;
    EXPECT_EQ(failed.result, E_OUT_OF_MEMORY) << c.name;
    EXPECT_EQ(failed.body, nullptr) << c.name;
    EXPECT_EQ(failed.length, 0u) << c.name;
    EXPECT_EQ(failed.status, 200u) << c.name;
    EXPECT_EQ(VelmoBrowserCloseSession(transfertest::CurrentThreadId(), nullptr), E_FAIL);

    // Nothing is left broken: the same transfer succeeds next time.
    server.Enqueue(c.script);
    const transfertest::Fetched retried = transfertest::Fetch("memory.test/body");
    EXPECT_EQ(retried.result, 0) << c.name;
    EXPECT_GT(retried.length, 0u) << c.name;
  }
}

}  // namespace
