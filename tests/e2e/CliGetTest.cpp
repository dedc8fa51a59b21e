// velmo get as a process, against a scripted server acting as the proxy: the
// report, the body on stdout or in a file, failures and usage errors.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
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

// The lines of `text` that begin with `mark`, without it, each ended by
// CRLF as on the wire.
std::string MarkedLines(const std::string& text, const std::string& mark) {
  std::string lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (line.rfind(mark, 0) == 0) lines += line.substr(mark.size()) + "\r\n";
    start = end + 1;
  }
  return lines;
}

// --verbose shows the request head as the server received it, the response
// head, and on a failure the native detail; without it stderr holds the
// report alone.
TEST_F(CliGet, VerboseShowsTheWireAndTheNativeDetail) {
  const std::string path = profile_.root() + "/out.bin";
  server_.Enqueue(Script::Response(200, "body"));
  ProcessResult r = Velmo({"-v", "get", "cli.test/page?x=1", "-o", path});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  ASSERT_EQ(server_.Requests().size(), 1u);
  EXPECT_EQ(MarkedLines(r.err, "> ") + "\r\n", server_.Requests()[0]);
  EXPECT_EQ(MarkedLines(r.err, "< ").rfind("HTTP/1.1 200 ", 0), 0u) << r.err;
  EXPECT_EQ(r.err.find("detail"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "result: S_OK (0x00000000)\nstatus: 200\nlength: 4\n");

  for (const char* verbose : {"-v", "--verbose"}) {
    server_.Enqueue(Script().Send(Script::Head(200, 100) + "partial").Reset());
    r = Velmo({verbose, "get", "cli.test/x", "-o", path});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("velmo: detail: transfer failed: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("< HTTP/1.1 200 "), std::string::npos) << r.err;
  }

  server_.Enqueue(Script().Send(Script::Head(200, 100) + "partial").Reset());
  r = Velmo({"get", "cli.test/x", "-o", path});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "velmo: VelmoBrowserGetFileFromNet failed: E_NET_EXCEPTION (0x8004158E)\n");
}

// A port that is bound but not listening refuses every connection, and no
// other program can take it while the socket is open.
class RefusingPort {
 public:
  RefusingPort() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("cannot bind a loopback port");
    }
    port_ = ntohs(address.sin_port);
  }
  ~RefusingPort() { close(fd_); }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_;
  int port_ = 0;
};

// The detail names libcurl's text and the errno text of the failing connect.
TEST_F(CliGet, VerboseNamesTheErrnoOfARefusedConnection) {
  const RefusingPort refusing;
  const ProcessResult r =
      testsupport::Velmo({"--verbose", "get", "cli.test/x", "-o", profile_.root() + "/unused"},
                         {"http_proxy=" + refusing.Url(), "no_proxy=", "NO_PROXY="});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "result: E_NET_EXCEPTION (0x8004158E)\nstatus: 12029\nlength: 0\n");
  EXPECT_NE(r.err.find("velmo: detail: transfer failed: Couldn't connect to server (7)"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("(errno 111: Connection refused)"), std::string::npos) << r.err;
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
