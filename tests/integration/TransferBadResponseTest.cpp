// Responses that break off or redirect where they must not, through the
// shared library: each ends the transfer with the same WinINet number on
// both builds. The same tests run on Windows through velmoweb.dll under
// Wine, where the transfer is WinINet's.
#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <string>

#include "tests/support/ScriptedServer.h"
#include "tests/support/TransferFixture.h"

namespace {

using testsupport::Script;
using testsupport::ScriptedServer;
using transfertest::Fetch;
using transfertest::Fetched;

// WinINet's numbers, as the status out-value carries them.
constexpr uint32_t kCutOff = 12017;           // ERROR_INTERNET_OPERATION_CANCELLED
constexpr uint32_t kInvalidResponse = 12152;  // ERROR_HTTP_INVALID_SERVER_RESPONSE
constexpr uint32_t kRedirectFailed = 12156;   // ERROR_HTTP_REDIRECT_FAILED

void ExpectUnregistered() {
  EXPECT_EQ(VelmoBrowserCloseSession(transfertest::CurrentThreadId(), nullptr), E_FAIL);
}

// A failed transfer hands nothing back but the number.
void ExpectFailure(const Fetched& f, uint32_t status) {
  EXPECT_EQ(f.result, E_NET_EXCEPTION);
  EXPECT_EQ(f.status, status);
  EXPECT_EQ(f.body, nullptr);
  EXPECT_EQ(f.length, 0u);
}

class TransferBadResponse : public ::testing::Test {
 protected:
  TransferBadResponse() { transfertest::UseAsProxy(env_, server_); }

  transfertest::TransferProfile profile_;
  ScriptedServer server_;
  transfertest::ScopedEnvironment env_;
};

// A connection that closes before the blank line ending the header block
// has sent no response: whatever status and headers came are not taken.
// Wine's WinINet ends a header block at the close as at a blank line and
// tells no caller which it was, so this holds for the Linux build only
// (docs/windows.md).
#if !defined(_WIN32)
TEST_F(TransferBadResponse, HeaderBlockCutOffIsAnInvalidResponse) {
  struct Case {
    const char* name;
    std::string sent;
  };
  const Case cases[] = {
      {"inside the status line", "HTTP/1.1 20"},
      {"after the status line", "HTTP/1.1 200 OK\r\n"},
      {"after a header", "HTTP/1.1 200 OK\r\nETag: \"partial\"\r\n"},
      {"inside a header line", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nETag: \"par"},
      {"before the last line feed", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r"},
      {"a 404", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n"},
      {"a 400, whose body would be read", "HTTP/1.1 400 Bad Request\r\nContent-Length: 3\r\n"},
      {"after an interim response", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n"},
      {"with only an interim response", "HTTP/1.1 100 Continue\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.Enqueue(Script().Send(c.sent).Close());
    ExpectFailure(Fetch("app.test/cut"), kInvalidResponse);
    ExpectUnregistered();
  }
  // The next transfer is unharmed.
  server_.Enqueue(Script::Response(200, "whole"));
  const Fetched f = Fetch("app.test/whole");
  EXPECT_EQ(f.result, 0);
  EXPECT_EQ(f.Text(), "whole");
}
#endif

// A body that ends before its Content-Length is cut off, not complete.
TEST_F(TransferBadResponse, BodyShorterThanItsLengthIsCutOff) {
  struct Case {
    const char* name;
    int status;
    long long announced;
    std::string sent;
  };
  const Case cases[] = {
      {"3 of 100 bytes", 200, 100, "abc"},
      {"none of 100 bytes", 200, 100, ""},
      {"one byte short", 200, 100, std::string(99, 'b')},
      {"a 400 short of its body", 400, 10, "bad"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.Enqueue(Script().Send(Script::Head(c.status, c.announced) + c.sent).Close());
    ExpectFailure(Fetch("app.test/short"), kCutOff);
    ExpectUnregistered();
  }
}

// Ten redirects are followed; the eleventh fails the transfer, as does one
// to a scheme other than http and https.
TEST_F(TransferBadResponse, RedirectsEndAfterTen) {
  for (int i = 0; i < 10; ++i) {
    server_.Enqueue(
        Script::Response(i % 2 == 0 ? 302 : 301, "", {"Location: /hop" + std::to_string(i + 1)}));
  }
  server_.Enqueue(Script::Response(200, "arrived"));
  Fetched f = Fetch("app.test/hop0");
  EXPECT_EQ(f.result, 0) << "status " << f.status;
  EXPECT_EQ(f.status, 200u);
  EXPECT_EQ(f.Text(), "arrived");
  EXPECT_EQ(server_.Requests().size(), 11u);

  // A loop: the request and ten redirects go out, the eleventh is refused.
  // What lies beyond it is never handed back.
  for (int i = 0; i < 11; ++i) {
    server_.Enqueue(Script::Response(307, "", {"Location: http://loop.test/again"}));
  }
  server_.SetDefault(Script::Response(200, "beyond the limit"));
  f = Fetch("loop.test/start");
  ExpectFailure(f, kRedirectFailed);
  const size_t requests = server_.Requests().size() - 11;
#if defined(_WIN32)
  // Wine's WinINet goes on to the next request in the background after the
  // transfer has ended; it sends at most that one more.
  EXPECT_GE(requests, 11u);
  EXPECT_LE(requests, 12u);
#else
  EXPECT_EQ(requests, 11u);
#endif
  ExpectUnregistered();
}

TEST_F(TransferBadResponse, RedirectToAnotherSchemeFails) {
  struct Case {
    int status;
    const char* location;
  };
  const Case cases[] = {
      {302, "ftp://files.test/pub/file"}, {301, "file:///etc/passwd"},
      {303, "gopher://old.test/"},        {307, "javascript:alert(1)"},
      {302, "FTP://files.test/upper"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    server_.Enqueue(Script::Response(c.status, "moved", {std::string("Location: ") + c.location}));
    ExpectFailure(Fetch("app.test/elsewhere"), kRedirectFailed);
    ExpectUnregistered();
  }
  // Nothing went out for the redirects themselves.
  EXPECT_EQ(server_.Requests().size(), std::size(cases));
}

// A body over the limit from a server that never stops sending fails as
// soon as it is known to be too long (by its Content-Length at once, else
// at the limit's byte) and returns while the server goes on. Under Wine the
// close of the request used to read the rest of an announced body first,
// which from this server never ends.
TEST_F(TransferBadResponse, EndlessBodyOverTheLimitFailsWhileTheServerSends) {
  const std::string bytes = transfertest::Pattern(64 * 1024);
  char size[16];
  std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
  struct Case {
    const char* name;
    std::string head;
    std::string block;  // sent over and over after the head
  };
  const Case cases[] = {
      {"Content-Length 4000000000", Script::Head(200, 4000000000ll), bytes},
      {"chunked", Script::Head(200, -1, {"Transfer-Encoding: chunked"}),
       std::string(size) + bytes + "\r\n"},
      {"ended by the close", Script::Head(200), bytes},
  };
  transfertest::ScopedEnvironment limit;
  limit.Set("VELMO_MAX_BODY_BYTES", "10485760");
  for (const Case& c : cases) {
    server_.Enqueue(Script().Send(c.head).SendEndlessly(c.block));
    const Fetched f = Fetch("app.test/endless");
    EXPECT_EQ(f.result, E_OUT_OF_MEMORY) << c.name;
    EXPECT_EQ(f.status, 200u) << c.name;
    EXPECT_EQ(f.body, nullptr) << c.name;
    EXPECT_EQ(f.length, 0u) << c.name;
    ExpectUnregistered();
  }
}

// The receive timeout before the headers is 12002 on both builds (Wine's
// WinINet completes it as 12030, an aborted connection), and a header block
// that trickles in must still be whole within about the receive timeout of
// the request going out (a line now and then resets no clock): 12152.
TEST_F(TransferBadResponse, HeadersThatDoNotComeInTimeFail) {
  constexpr uint32_t kTimeout = 12002;  // ERROR_INTERNET_TIMEOUT
  std::string trickle = "HTTP/1.1 200 OK\r\n";
  for (int i = 0; i < 30; ++i) trickle += "X-Line-" + std::to_string(i) + ": slow\r\n";
  struct Case {
    const char* name;
    Script script;
    uint32_t status;
  };
  const Case cases[] = {
      {"nothing at all", Script().Stall(), kTimeout},
      {"a status line, then nothing", Script().Send("HTTP/1.1 200 OK\r\n").Stall(), kTimeout},
      {"a line every 200 ms", Script().SendInPieces(trickle, 22, 200).Stall(), kInvalidResponse},
      {"a line every 50 ms, whole in time",
       Script()
           .SendInPieces("HTTP/1.1 200 OK\r\nA: 1\r\nB: 2\r\nC: 3\r\n", 10, 50)
           .Send("Content-Length: 2\r\n\r\nok"),
       200},
  };
  env_.Set("VELMO_RECEIVE_TIMEOUT_MS", "1500");
  for (const Case& c : cases) {
    server_.Enqueue(c.script);
    const Fetched f = Fetch("app.test/slow");
    if (c.status == 200) {
      EXPECT_EQ(f.result, 0) << c.name;
      EXPECT_EQ(f.status, 200u) << c.name;
      EXPECT_EQ(f.Text(), "ok") << c.name;
    } else {
      SCOPED_TRACE(c.name);
      ExpectFailure(f, c.status);
    }
    ExpectUnregistered();
  }
}

// A header block without end, from a server that sends it as fast as it is
// taken, ends with 12152 on both builds: on Linux at libcurl's bound of
// 300 KiB, under Wine at the header block's deadline (WinINet's reading of
// the headers cannot be watched).
TEST_F(TransferBadResponse, EndlessHeaderLinesAreAnInvalidResponse) {
  env_.Set("VELMO_RECEIVE_TIMEOUT_MS", "1500");
  server_.Enqueue(Script()
                      .Send("HTTP/1.1 200 OK\r\n")
                      .SendEndlessly("X-Filler: " + std::string(1000, 'f') + "\r\n"));
  ExpectFailure(Fetch("app.test/headers"), kInvalidResponse);
  ExpectUnregistered();
}

}  // namespace
