// velmo register, stats and guess as processes against velmo-devserver, on a
// fresh profile: payload forms, the printed result, status and reply, exit
// statuses and usage errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/DevServerProcess.h"
#include "tests/support/TempProfile.h"

namespace {

using testsupport::ProcessResult;
using testsupport::Velmo;

// Runs register, stats and guess as processes that reach a development server through the proxy
// setting made in the constructor. The order of commands matters: register stores the user id that
// stats needs, and each stats run sends the next sequence number. Results are checked both in the
// printed report and in the server's access log.
class CliRequests : public ::testing::Test {
 protected:
  CliRequests() { server_.UseAsProxy(); }

  testsupport::TempProfile profile_;
  testsupport::DevServerProcess server_{{"--servers", "a.example,b.example"}};
};

TEST_F(CliRequests, RegisterThenStatisticsAndGuess) {
  // Before registration the profile holds no store, so the command fails with status 0 and no
  // reply.
  ProcessResult r = Velmo({"stats", "early"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "result: E_STORE (0x800415EE)\nstatus: 0\nreply: none\n");

  r = Velmo({"register", "setup"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The reply is a 32-bit number, low byte first: 01000000 is user id 1.
  EXPECT_EQ(r.out, "result: S_OK (0x00000000)\nstatus: 200\nreply (hex): 01000000\nuser id: 1\n");
  EXPECT_EQ(Velmo({"id"}).out, "1\n");

  const std::string file = profile_.root() + "/payload.bin";
  // The explicit length keeps the leading NUL: two raw bytes, a space and "stats" make 8.
  testsupport::WriteFile(file, std::string("\x00\xff stats", 8));
  for (const std::vector<std::string>& payload :
       {std::vector<std::string>{"opened=3"}, {"@" + file}, {"--hex", "00ff10"}}) {
    std::vector<std::string> args = {"stats"};
    args.insert(args.end(), payload.begin(), payload.end());
    r = Velmo(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("status: 200\nreply (text): OK "), std::string::npos) << r.out;
  }
  const std::string log = server_.AccessLog();
  // One entry per payload form, in the order sent: "opened=3" is 8 bytes, the file 8, and the hex
  // text 00ff10 decodes to 3. The first statistics after registering carries sequence number 2.
  for (const char* logged : {"statistics user=1 seq=2 payload=8", "statistics user=1 seq=3 payload=8",
                             "statistics user=1 seq=4 payload=3"}) {
    EXPECT_NE(log.find(logged), std::string::npos) << logged << "\n" << log;
  }

  r = Velmo({"guess", "where"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "result: S_OK (0x00000000)\nstatus: 200\nreply (text): a.example,b.example\n");

  // A refusal prints the server's code as the reply and fails.
  ASSERT_EQ(Velmo({"counter", "set", "1"}).exitCode, 0);
  r = Velmo({"stats", "replayed"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "result: E_SERVER_M5 (0x80041596)\nstatus: 400\nreply (hex): fbffffff\n");
  EXPECT_NE(r.err.find("VelmoBrowserSendUserStatistics failed: E_SERVER_M5"), std::string::npos);
}

TEST_F(CliRequests, PayloadErrors) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* message;
  };
  const Case cases[] = {
      {{"register"}, 2, "expected one PAYLOAD"},
      {{"stats", "a", "b"}, 2, "expected one PAYLOAD"},
      {{"guess", "--hex"}, 2, "--hex needs a value"},
      {{"guess", "--hex", "00", "x"}, 2, "expected one PAYLOAD"},
      {{"stats", "-x"}, 2, "unknown option '-x'"},
      {{"stats", "--hex=00", "--hex=01"}, 2, "--hex given twice"},
      {{"stats", "--hex", "abc"}, 2, "not an even-length hex text"},
      {{"stats", "--hex", "zz"}, 2, "not an even-length hex text"},
      {{"register", "@/nonexistent/payload"}, 1, "cannot read /nonexistent/payload"},
      {{"register", ""}, 1, "E_BAD_ARGS"},
  };
  for (const Case& c : cases) {
    const ProcessResult r = Velmo(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_EQ(Velmo({"stats", "--help"}).exitCode, 0);
  EXPECT_EQ(server_.AccessLog().find("dezuruvuvadeda"), std::string::npos);
}

// After "--", every word is a payload, an option's name included; "--hex=HEX"
// is "--hex HEX".
TEST_F(CliRequests, PayloadsThatLookLikeOptions) {
  ASSERT_EQ(Velmo({"register", "setup"}).exitCode, 0);
  struct Case {
    std::vector<std::string> args;
    const char* logged;
  };
  const Case cases[] = {
      {{"stats", "--", "--help"}, "statistics user=1 seq=2 payload=6"},
      {{"stats", "--", "-h"}, "statistics user=1 seq=3 payload=2"},
      {{"stats", "--hex=00ff10"}, "statistics user=1 seq=4 payload=3"},
      {{"stats", "--", "--hex"}, "statistics user=1 seq=5 payload=5"},
  };
  for (const Case& c : cases) {
    const ProcessResult r = Velmo(c.args);
    EXPECT_EQ(r.exitCode, 0) << c.logged << ": " << r.err;
    EXPECT_NE(r.out.find("status: 200\nreply (text): OK "), std::string::npos) << r.out;
    EXPECT_NE(server_.AccessLog().find(c.logged), std::string::npos) << c.logged;
  }
}

}  // namespace
