// The C interface from a program written in C: the header compiles as C, and
// a body handed out is released with VelmoBrowserFreeBuffer (the sanitizer
// build checks that the release pairs with the allocation).
#include <gtest/gtest.h>

#include "tests/support/ChildProcess.h"
#include "tests/support/ScriptedServer.h"

namespace {

using testsupport::Script;

TEST(CClient, FetchesABodyAndReleasesItWithTheLibrarysFunction) {
  testsupport::ScriptedServer server;
  server.Enqueue(Script::Response(200, "hello from C"));
  const auto run = testsupport::RunProcess({testsupport::BinDir() + "/c_client", "www.example.test/c"},
                                           {"http_proxy=" + server.Url(), "no_proxy=", "NO_PROXY="});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "result 0 status 200 length 12\nhello from C");
}

}  // namespace
