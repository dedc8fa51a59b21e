// velmo get as a process, against a scripted server acting as the proxy: the
// report, the body on stdout or in a file, failures and usage errors.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempProfile.h"

namespace {

using testsupport::ProcessResult;
using testsupport::Script;

// Runs `velmo get` as a child process whose http_proxy points at a scripted server, so made-up
// hosts such as cli.test need not resolve. A test queues an answer with Enqueue, runs the command,
// then checks the exit code, the two output streams, the written file and the request the server
// recorded. Both spellings of no_proxy are emptied so that an inherited exception cannot route a
// request around the server.
class CliGet : public ::testing::Test {
 protected:
  ProcessResult Velmo(const std::vector<std::string>& args) {
    return testsupport::Velmo(args, {"http_proxy=" + server_.Url(), "no_proxy=", "NO_PROXY="});
  }

  testsupport::TempProfile profile_;
  testsupport::ScriptedServer server_;
};

TEST_F(CliGet, BodyGoesToStdoutAndTheReportToStderr) {
  // The length is explicit because the body holds a NUL: 6 + 1 + 4 + 1 = 12 bytes. Built from the
  // bare literal, the string would end after "binary".
  const std::string body("binary\0body\n", 12);
  server_.Enqueue(Script::Response(200, body));
  const ProcessResult r = Velmo({"get", "cli.test/page?x=1"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, body);
  EXPECT_EQ(r.err, "result: S_OK (0x00000000)\nstatus: 200\nlength: 12\n");
  ASSERT_EQ(server_.Requests().size(), 1u);
  EXPECT_EQ(server_.Requests()[0].rfind("GET http://cli.test/page?x=1 HTTP/1.1\r\n", 0), 0u);
}

TEST_F(CliGet, BodyGoesToTheFileAndTheReportToStdout) {
  const std::string path = profile_.root() + "/out.bin";
  server_.Enqueue(Script::Response(400, "refused"));
  ProcessResult r = Velmo({"get", "cli.test/x", "-o", path});
  // An HTTP error status is still a completed transfer, so 400 exits 0 and its 7-byte body is
  // kept.
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "result: S_OK (0x00000000)\nstatus: 400\nlength: 7\n");
  EXPECT_EQ(testsupport::ReadFile(path), "refused");

  // A status without a body leaves an empty file.
  server_.Enqueue(Script::Response(404, "not here"));
  // The same path is used again, so the 7 bytes of the first run must be gone as well. The option
  // may also come before the address.
  r = Velmo({"get", "-o", path, "cli.test/missing"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "result: S_OK (0x00000000)\nstatus: 404\nlength: 0\n");
  EXPECT_TRUE(std::ifstream(path).good());
  EXPECT_EQ(testsupport::ReadFile(path), "");

  // A file that cannot be written is a failure, said so.
  server_.Enqueue(Script::Response(200, "body"));
  r = Velmo({"get", "cli.test/x", "-o", profile_.root() + "/no/such/folder/f"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
}

TEST_F(CliGet, NetworkFailureExitsOneAndWritesNoFile) {
  const std::string path = profile_.root() + "/never.bin";
  // The connection is reset after 7 of the 100 announced bytes. The report then shows 12017 in
  // place of the 200 already received.
  server_.Enqueue(Script().Send(Script::Head(200, 100) + "partial").Reset());
  const ProcessResult r = Velmo({"get", "cli.test/x", "-o", path});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "result: E_NET_EXCEPTION (0x8004158E)\nstatus: 12017\nlength: 0\n");
  EXPECT_NE(r.err.find("E_NET_EXCEPTION"), std::string::npos) << r.err;
  EXPECT_FALSE(std::ifstream(path).good());

  // A body beyond the configured limit is refused like an allocation.
  server_.Enqueue(Script::Response(200, "12345"));
  // Calls the support function directly because the fixture's helper has a fixed environment. The
  // 5-byte body exceeds the limit of 4 by one; the status stays 200 but the length is 0.
  const ProcessResult limited = testsupport::Velmo(
      {"get", "cli.test/x", "-o", path},
      {"http_proxy=" + server_.Url(), "no_proxy=", "NO_PROXY=", "VELMO_MAX_BODY_BYTES=4"});
  EXPECT_EQ(limited.exitCode, 1);
  EXPECT_EQ(limited.out, "result: E_OUT_OF_MEMORY (0x800415ED)\nstatus: 200\nlength: 0\n");
  EXPECT_FALSE(std::ifstream(path).good());
}

TEST_F(CliGet, UsageErrors) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
  };
  const Case cases[] = {
      {{"get"}, 2},
      {{"get", "a.test/x", "b.test/y"}, 2},
      {{"get", "a.test/x", "-o"}, 2},
      {{"get", "-o", "f1", "-o", "f2", "a.test/x"}, 2},
      {{"get", "--help"}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Velmo(c.args).exitCode, c.exitCode) << c.args.size();
  }
  // Nothing was queued, and no case may get as far as connecting: arguments are checked before any
  // network use.
  EXPECT_EQ(server_.ConnectionCount(), 0u);
}

}  // namespace
