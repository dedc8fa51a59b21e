// VelmoBrowserGetFileFromNet through the shared library against a scripted
// local server: the request on the wire, bodies, statuses, failures,
// redirects, cookies and bad arguments.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <random>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "tests/support/ScriptedServer.h"
#include "tests/support/TempProfile.h"
#include "tests/support/TransferFixture.h"

namespace {

using testsupport::Script;
using testsupport::ScriptedServer;
using transfertest::Chunked;
using transfertest::Fetch;
using transfertest::Fetched;
using transfertest::Framing;
using transfertest::Pattern;
using transfertest::ScopedEnvironment;

// Fetches pages through VelmoBrowserGetFileFromNet while a scripted server in the test plays the
// far end, and checks both sides: the result, status, body and length the caller gets, and the
// request heads the server recorded. In the fixture's tests that server is the HTTP proxy, so
// invented hosts such as app.test need no name lookup and the request line carries the whole URL.
// A script is queued, or a default one set, before the fetch it answers. The last test clears the
// proxy variables and connects straight to port 80.
constexpr auto kWait = std::chrono::seconds(10);

// Cuts the head at each CRLF and drops whatever follows the last one. A head that ends in a blank
// line therefore gives an empty last entry, which the line-by-line test expects; text without a
// CRLF gives an empty vector, so callers that index the result need a head with at least one full
// line.
std::vector<std::string> Lines(const std::string& head) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = head.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(head.substr(start, end - start));
  }
  return lines;
}

// After every transfer, its thread has no entry left to cancel.
void ExpectUnregistered() {
  // Cancelling doubles as the probe: it returns 0 when it finds an entry and E_FAIL when it finds
  // none. Entries go by thread number, so this has to run on the thread that made the transfer.
  EXPECT_EQ(VelmoBrowserCloseSession(transfertest::CurrentThreadId(), nullptr), E_FAIL);
}

// The members are built in the order declared and before the constructor body, so both the server
// and the environment exist when UseAsProxy joins them. They are destroyed in reverse, the
// environment first, while the server it refers to is still there.
class Transfer : public ::testing::Test {
 protected:
  Transfer() { transfertest::UseAsProxy(env_, server_); }

  testsupport::TempProfile profile_;
  ScriptedServer server_;
  ScopedEnvironment env_;
};

TEST_F(Transfer, RequestOnTheWireLineByLine) {
  server_.Enqueue(Script::Response(200, "x"));
  const Fetched f = Fetch("app.test/a/b?x=1&y=%41");
  ASSERT_EQ(f.result, 0);
  const std::vector<std::string> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::vector<std::string> expected = {
      "GET http://app.test/a/b?x=1&y=%41 HTTP/1.1",
      "Host: app.test",
      "User-Agent: Norvane Browser 1.0",
      "Accept: */*",
      "Cache-Control: no-cache",
      "Pragma: no-cache",
      "",
  };
  // Compares the whole head, so an extra, missing or reordered header fails as well as a changed
  // one.
  EXPECT_EQ(Lines(requests[0]), expected);
  ExpectUnregistered();
}

// The object goes out byte for byte as given, the host as given or not at
// all; an input longer than VELMO_MAX_ADDRESS_LENGTH is refused whole.
TEST_F(Transfer, ObjectAndHostGoOutAsGiven) {
  struct Case {
    std::string input;
    std::string requestLine;  // empty: no request is made
    uint32_t status;
  };
  // Brings the input to exactly VELMO_MAX_ADDRESS_LENGTH bytes once app.test/ stands before it.
  // That row is the longest input accepted, and the next one, with a single p more, is the
  // shortest refused for its length.
  const std::string longest(VELMO_MAX_ADDRESS_LENGTH - std::strlen("app.test/"), 'p');
  const Case cases[] = {
      {"app.test", "GET http://app.test/ HTTP/1.1", 200},
      {"app.test/a/b?x=1/2", "GET http://app.test/a/b?x=1/2 HTTP/1.1", 200},
      {"app.test/p?", "GET http://app.test/p? HTTP/1.1", 200},
      {"app.test/%7E%2F?q=%7E%2f", "GET http://app.test/%7E%2F?q=%7E%2f HTTP/1.1", 200},
      {"app.test/a/../b/./c//d", "GET http://app.test/a/../b/./c//d HTTP/1.1", 200},
      {"app.test/p?a?b=&c", "GET http://app.test/p?a?b=&c HTTP/1.1", 200},
      {"app.test/100%/%zz?%", "GET http://app.test/100%/%zz?% HTTP/1.1", 200},
      {"app.test/{x}|\\^`\"<>[]@:", "GET http://app.test/{x}|\\^`\"<>[]@: HTTP/1.1", 200},
      // Bytes no request line may hold travel percent-encoded.
      {"app.test/p#frag", "GET http://app.test/p%23frag HTTP/1.1", 200},
      {"app.test/b\xc3\xbc" "ch", "GET http://app.test/b%C3%BCch HTTP/1.1", 200},
      {"APP.Test/x", "GET http://APP.Test/x HTTP/1.1", 200},
      {"010.1/x", "GET http://010.1/x HTTP/1.1", 200},
      {"[::1]/x", "GET http://[::1]/x HTTP/1.1", 200},
      {"app.test/" + longest, "GET http://app.test/" + longest + " HTTP/1.1", 200},
      {"app.test/" + longest + "p", "", 12005},
      {"app.test/" + std::string(4 * VELMO_MAX_ADDRESS_LENGTH, 'p'), "", 12005},
      {"/app.test/a", "", 12007},  // empty host name
      {"user@app.test/a", "", 12007},
      {"app.test:8080/a", "", 12007},
      {"app.test?x=1", "", 12007},
      {"%41.test/x", "", 12007},
      {"b\xc3\xbc" "cher.test/x", "", 12007},
      {"app test/x", "", 12007},
      {"[::1%25lo]/x", "", 12007},
      {std::string(256, 'h') + "/x", "", 12007},
      {"", "", 12007},
  };
  // A default script, not a queued one: a refused input makes no request and would leave its
  // queued script to answer the next case.
  server_.SetDefault(Script::Response(200, "ok"));
  // Goes up only for accepted inputs, so an unchanged server count after a refused one shows that
  // nothing was sent.
  size_t requests = 0;
  for (const Case& c : cases) {
    const std::string shown = c.input.substr(0, 60);
    const Fetched f = Fetch(c.input);
    EXPECT_EQ(f.status, c.status) << shown;
    if (!c.requestLine.empty()) {
      EXPECT_EQ(f.result, 0) << shown;
      EXPECT_EQ(f.Text(), "ok");
      ++requests;
      ASSERT_EQ(server_.Requests().size(), requests) << shown;
      EXPECT_EQ(Lines(server_.Requests().back())[0], c.requestLine) << shown;
    } else {
      EXPECT_EQ(f.result, E_NET_EXCEPTION) << shown;
      EXPECT_EQ(f.body, nullptr);
      EXPECT_EQ(server_.Requests().size(), requests) << shown << " reached the network";
    }
    ExpectUnregistered();
  }
}

// Control characters and spaces in the path would end the request line and
// start a header of the caller's choosing; they travel percent-encoded.
TEST_F(Transfer, PathCannotAddHeaders) {
  server_.Enqueue(Script::Response(200, "x"));
  const Fetched f = Fetch("app.test/a b\r\nX-Injected: 1\r\n?q= 1");
  ASSERT_EQ(f.result, 0);
  const std::vector<std::string> lines = Lines(server_.Requests().at(0));
  std::string requestLine = lines.at(0);
  // Lower case on both sides lets the test accept %0D and %0d alike, as the case of the hex digits
  // does not matter here.
  for (char& c : requestLine) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(requestLine, "get http://app.test/a%20b%0d%0ax-injected:%201%0d%0a?q=%201 http/1.1");
  // Starts after the request line, where the injected text is expected in encoded form. rfind with
  // position 0 matches only at the start of a line, which is where a header name would stand.
  for (size_t i = 1; i < lines.size(); ++i) EXPECT_NE(lines[i].rfind("X-Injected", 0), 0u);
}

// Sizes around the first buffer for a body of unknown length (16 KiB) and
// around libcurl's receive buffer, and one of many huge pages.
TEST_F(Transfer, BodiesComeBackWholeWithASpareByte) {
  const size_t sizes[] = {0,           1,           3999,        4000,        8001,
                          16383,       16384,       16385,       32767,       512u << 10,
                          64u << 20,   (64u << 20) + 1};
  for (const Framing framing : transfertest::kFramings) {
    for (const size_t size : sizes) {
      SCOPED_TRACE(std::string(transfertest::FramingName(framing)) + " " + std::to_string(size));
      const std::string body = Pattern(size);
      server_.Enqueue(transfertest::FramedResponse(framing, body));
      Fetched f = Fetch("app.test/body");
      ASSERT_EQ(f.result, 0);
      EXPECT_EQ(f.status, 200u);
      ASSERT_EQ(f.length, size);
      // An empty body is a success with a null pointer, so the checks that touch the buffer have
      // to be skipped.
      if (size == 0) {
        EXPECT_EQ(f.body, nullptr);
        continue;
      }
      ASSERT_NE(f.body, nullptr);
      EXPECT_TRUE(f.Text() == body) << "content differs";
      // Callers terminate the body in place.
      EXPECT_GT(malloc_usable_size(f.body), static_cast<size_t>(f.length));
      // A buffer grows only for bytes that have come, never merely to find
      // the end of a body that filled it: beyond the first buffer it stays
      // below twice the body.
      if (size >= 16 * 1024) {
        // For example, a body of 16384 bytes exactly fills the first buffer. Growing to 32 KiB
        // just to look for more would give at least 32768 usable bytes, which is not below 2 *
        // 16384, and the check would fail.
        EXPECT_LT(malloc_usable_size(f.body), 2 * size);
      }
      f.body[f.length] = 0;
    }
  }
  ExpectUnregistered();
}

// The framing ends the body, whatever else the server sends.
TEST_F(Transfer, TheBodyEndsWhereItsFramingSays) {
  struct Case {
    const char* name;
    Script script;
    std::string body;
  };
  const std::string chunkedHead = Script::Head(200, -1, {"Transfer-Encoding: chunked"});
  // In the split row the size arrives as 1 and, after a delay, 0; together they are hexadecimal
  // 10, so 16 bytes follow. Taking the first piece alone would give a chunk of one byte. In the
  // first and last rows the surplus bytes must neither join the body nor turn the result into a
  // failure.
  const Case cases[] = {
      {"more bytes than its Content-Length", Script().Send(Script::Head(200, 10) + Pattern(20)).Close(),
       Pattern(10)},
      {"chunk extensions and a trailer",
       Script().Send(chunkedHead + "3;name=value\r\nabc\r\n2\r\nde\r\n0\r\nX-Trailer: 1\r\n\r\n"),
       "abcde"},
      {"chunk sizes split across writes",
       Script().Send(chunkedHead + "1").Delay(20).Send("0\r\n").Delay(20).Send(Pattern(16) + "\r\n0\r\n\r\n"),
       Pattern(16)},
      {"bytes after the last chunk",
       Script().Send(chunkedHead + "2\r\nok\r\n0\r\n\r\nHTTP/1.1 200 OK\r\n").Close(), "ok"},
  };
  for (const Case& c : cases) {
    server_.Enqueue(c.script);
    const Fetched f = Fetch("app.test/framed");
    EXPECT_EQ(f.result, 0) << c.name;
    EXPECT_EQ(f.status, 200u) << c.name;
    EXPECT_TRUE(f.Text() == c.body) << c.name;
    ExpectUnregistered();
  }
}

// A body beyond VELMO_MAX_BODY_BYTES fails as an allocation would, with the
// status read; a setting that is not a byte count leaves the default (1 GiB).
TEST_F(Transfer, BodyLimitFromTheEnvironment) {
  struct Case {
    const char* setting;
    size_t size;
    bool chunked;
    int32_t result;
  };
  // The limit is inclusive: with 1000 set, 1000 bytes pass and 1001 fail, whether the length is
  // announced or only found out chunk by chunk. The 5000-byte rows would fail if a bad setting
  // became a small limit, for instance if 12k were read as 12 or 0 were taken literally.
  const Case cases[] = {
      {"1000", 1000, false, 0},
      {"1000", 1001, false, E_OUT_OF_MEMORY},
      {"1000", 1000, true, 0},
      {"1000", 1001, true, E_OUT_OF_MEMORY},
      {"1", 1, true, 0},
      {"1", 2, false, E_OUT_OF_MEMORY},
      {"", 5000, true, 0},
      {"0", 5000, true, 0},
      {"12k", 5000, true, 0},
      {"-5", 5000, false, 0},
      {"99999999999999", 5000, true, 0},
  };
  for (const Case& c : cases) {
    const std::string name = std::string("limit '") + c.setting + "', " + std::to_string(c.size) +
                             (c.chunked ? " chunked" : " bytes");
    ScopedEnvironment limit;
    // The value changes between fetches of one process, so these cases hold only if the library
    // looks at the variable again for later transfers and does not keep the first value it read.
    limit.Set("VELMO_MAX_BODY_BYTES", c.setting);
    const std::string body = Pattern(c.size);
    server_.Enqueue(c.chunked ? Script().Send(Script::Head(200, -1, {"Transfer-Encoding: chunked"}) +
                                              Chunked(body, 300))
                              : Script::Response(200, body));
    const Fetched f = Fetch("app.test/limited");
    EXPECT_EQ(f.result, c.result) << name;
    EXPECT_EQ(f.status, 200u) << name;
    EXPECT_EQ(f.length, c.result == 0 ? c.size : 0u) << name;
    // No case has size 0, which would succeed with a null body, so here a null body and a failure
    // go together.
    EXPECT_EQ(f.body == nullptr, c.result != 0) << name;
    ExpectUnregistered();
  }
}

// Only 200 and 400 have their body read. Once the headers are in, the status
// stands: a defect of an unread body, even one that came in the same network
// read as the headers, changes nothing.
TEST_F(Transfer, StatusDecidesWhetherTheBodyIsRead) {
  struct Case {
    const char* name;
    Script script;
    uint32_t status;
    std::string body;  // returned; empty: none
  };
  // The last three rows spoil the body after good headers: 20 bytes of an announced 100, a reset,
  // and zz as a chunk size. Under status 200 defects of this kind make the transfer fail, as the
  // network failure cases show; here the result stays 0 and no body is returned.
  const Case cases[] = {
      {"404", Script::Response(404, "not here"), 404, ""},
      {"400 with a body", Script::Response(400, "\x01\x02reply"), 400, "\x01\x02reply"},
      {"200 without a body", Script::Response(200, ""), 200, ""},
      {"500", Script::Response(500, "failure"), 500, ""},
      {"204", Script::Response(204, ""), 204, ""},
      {"503 shorter than its Content-Length",
       Script().Send(Script::Head(503, 100) + std::string(20, 'e')).Close(), 503, ""},
      {"404 reset after its body",
       Script().Send(Script::Head(404, -1, {"Connection: close"}) + "not here").Reset(), 404, ""},
      {"404 with a bad chunk size",
       Script().Send(Script::Head(404, -1, {"Transfer-Encoding: chunked"}) + "zz\r\nnot here\r\n").Close(),
       404, ""},
  };
  for (const Case& c : cases) {
    server_.Enqueue(c.script);
    const Fetched f = Fetch("app.test/s");
    EXPECT_EQ(f.result, 0) << c.name;
    EXPECT_EQ(f.status, c.status) << c.name;
    EXPECT_EQ(f.Text(), c.body) << c.name;
    EXPECT_EQ(f.length, c.body.size()) << c.name;
    // Empty text alone would not tell a null pointer from an allocated buffer of length zero, so
    // the pointer is checked too.
    if (c.body.empty()) {
      EXPECT_EQ(f.body, nullptr) << c.name;
    }
    ExpectUnregistered();
  }
}

TEST_F(Transfer, NetworkFailuresGiveTheirWinInetNumber) {
  // Nothing cancels the two stalled rows, and the server never ends a stall, so this timeout is
  // what ends them, with 12002.
  env_.Set("VELMO_RECEIVE_TIMEOUT_MS", "300");
  struct Case {
    const char* name;
    Script script;
    uint32_t status;
  };
  const std::string head = Script::Head(200, 8000);
  const std::string chunkedHead = Script::Head(200, -1, {"Transfer-Encoding: chunked"});
  // 310 lines of 1008 characters make 312480, above 300 KiB (307200), while each line stays far
  // below 100 KiB. Only the total can therefore be the reason for the refusal.
  const std::vector<std::string> manyHeaders(310, "X-Many: " + std::string(1000, 'm'));
  // How the connection ends matters as much as when. Before any byte of a response, a reset gives
  // 12017 but a plain close gives 12152. A close inside a body gives 12017 for both framings: the
  // cut-off chunked row delivers its five bytes whole and lacks only the final zero chunk. A chunk
  // size that cannot be read gives 12152 instead.
  const Case cases[] = {
      {"reset mid-body", Script().Send(head + Pattern(3000)).Delay(50).Reset(), 12017},
      {"close mid-body", Script().Send(head + Pattern(3000)).Close(), 12017},
      {"reset before the response", Script().Reset(), 12017},
      {"stall in the body", Script().Send(head + Pattern(10)).Stall(), 12002},
      {"stall before the response", Script().Stall(), 12002},
      {"no response at all", Script().Close(), 12152},
      {"not HTTP", Script().Send("SSH-2.0-OpenSSH\r\n\r\n").Close(), 12152},
      // Beyond what the client takes, or malformed: an invalid response.
      {"a header line over 100 KiB",
       Script().Send(Script::Head(200, 2, {"X-Big: " + std::string(101 << 10, 'h')}) + "ok"), 12152},
      {"headers over 300 KiB in all", Script().Send(Script::Head(200, 2, manyHeaders) + "ok"), 12152},
      {"a bad chunk size", Script().Send(chunkedHead + "5\r\nhello\r\nzz\r\n").Close(), 12152},
      {"chunked body cut off", Script().Send(chunkedHead + "5\r\nhello\r\n").Close(), 12017},
  };
  for (const Case& c : cases) {
    server_.Enqueue(c.script);
    const Fetched f = Fetch("app.test/fail");
    EXPECT_EQ(f.result, E_NET_EXCEPTION) << c.name;
    EXPECT_EQ(f.status, c.status) << c.name;
    // Bytes that did arrive are not handed out: the rows that break off after 3000 bytes expect no
    // body and length 0 as well.
    EXPECT_EQ(f.body, nullptr) << c.name;
    EXPECT_EQ(f.length, 0u) << c.name;
    ExpectUnregistered();
  }
}

TEST_F(Transfer, UnreachableProxyGives12029) {
  // A bound socket that does not listen: connections to its port are refused.
  const int closed = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(closed, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  // The port was left at 0, so bind had the system pick a free one; this reads back which.
  getsockname(closed, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string proxy = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  env_.Set("http_proxy", proxy.c_str());
  const Fetched f = Fetch("app.test/x");
  // Closed only after the fetch, so that the port cannot pass to another program and start
  // answering in the meantime.
  close(closed);
  EXPECT_EQ(f.result, E_NET_EXCEPTION);
  EXPECT_EQ(f.status, 12029u);
  EXPECT_EQ(f.body, nullptr);
  ExpectUnregistered();
}

TEST_F(Transfer, RedirectsAreFollowedUpToTen) {
  server_.Enqueue(Script::Response(302, "moved", {"Location: http://other.test/next?a=1"}));
  server_.Enqueue(Script::Response(200, "arrived"));
  Fetched f = Fetch("app.test/start");
  EXPECT_EQ(f.result, 0);
  EXPECT_EQ(f.status, 200u);
  EXPECT_EQ(f.Text(), "arrived");
  ASSERT_EQ(server_.Requests().size(), 2u);
  EXPECT_EQ(Lines(server_.Requests()[1])[0], "GET http://other.test/next?a=1 HTTP/1.1");

  // A loop: the original request and ten redirects, then the transfer fails.
  server_.SetDefault(Script::Response(301, "", {"Location: http://app.test/loop"}));
  f = Fetch("app.test/loop");
  EXPECT_EQ(f.result, E_NET_EXCEPTION);
  EXPECT_EQ(f.status, 12156u);
  EXPECT_EQ(f.body, nullptr);
  EXPECT_EQ(server_.Requests().size(), 2u + 11u);
  ExpectUnregistered();
}

// Three fetches from one host, each response deciding what the next request carries. The first
// sets token, the second request sends it and is answered with an expiry date in 1970, and the
// third request must go without. The first response also names other.test as a cookie's domain,
// which a server at cookies.test may not set.
TEST_F(Transfer, CookiesPersistAcrossTransfersUntilTheyExpire) {
  server_.Enqueue(Script::Response(200, "a", {"Set-Cookie: token=abc; Path=/",
                                               "Set-Cookie: other=1; Domain=other.test"}));
  server_.Enqueue(Script::Response(200, "b", {"Set-Cookie: token=; Path=/; "
                                               "Expires=Thu, 01 Jan 1970 00:00:01 GMT"}));
  server_.Enqueue(Script::Response(200, "c"));
  for (const char* path : {"cookies.test/1", "cookies.test/2", "cookies.test/3"}) {
    ASSERT_EQ(Fetch(path).result, 0) << path;
  }
  const std::vector<std::string> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 3u);
  // An empty string means that the head has no cookie line, since a line that is found holds at
  // least the header's name.
  auto cookieLine = [](const std::string& head) {
    for (const std::string& line : Lines(head)) {
      if (line.rfind("Cookie:", 0) == 0) return line;
    }
    return std::string();
  };
  EXPECT_EQ(cookieLine(requests[0]), "");
  EXPECT_EQ(cookieLine(requests[1]), "Cookie: token=abc");  // not the other domain's
  EXPECT_EQ(cookieLine(requests[2]), "");                    // expired by the server
}

// Each round passes null for one of the four arguments and marker values through the others. A
// library that cleared its outputs before checking all its arguments would be caught, since body
// would no longer point at sentinel, or 77 or 88 would be gone.
TEST_F(Transfer, NullArgumentWritesNothingAndRegistersNothing) {
  const char* input = "app.test/x";
  for (int missing = 0; missing < 4; ++missing) {
    unsigned char sentinel = 0;
    unsigned char* body = &sentinel;
    uint32_t length = 77;
    uint32_t status = 88;
    const int32_t result = VelmoBrowserGetFileFromNet(missing == 0 ? nullptr : input,
                                                      missing == 1 ? nullptr : &body,
                                                      missing == 2 ? nullptr : &length,
                                                      missing == 3 ? nullptr : &status);
    EXPECT_EQ(result, E_BAD_ARGS) << missing;
    EXPECT_EQ(body, &sentinel);
    EXPECT_EQ(length, 77u);
    EXPECT_EQ(status, 88u);
    ExpectUnregistered();
  }
  // The address is a good one and the proxy is running, so a transfer begun before the argument
  // check would have shown up here.
  EXPECT_EQ(server_.ConnectionCount(), 0u);
}

// The direct path: port 80 on a loopback address of its own, no proxy.
TEST(TransferDirect, PortEightyWithoutProxy) {
  // An input cannot name another port (app.test:8080/a is refused above), so the server itself has
  // to sit on port 80.
  if (geteuid() != 0) GTEST_SKIP() << "binding port 80 needs root";
  std::mt19937 random(std::random_device{}());
  std::unique_ptr<ScriptedServer> server;
  std::string address;
  for (int attempt = 0; attempt < 20 && !server; ++attempt) {
    address = "127." + std::to_string(1 + random() % 254) + "." + std::to_string(random() % 256) +
              "." + std::to_string(1 + random() % 254);
    try {
      // When the constructor throws, the assignment does not take place, so server stays empty and
      // the loop tries again, up to 20 times.
      server = std::make_unique<ScriptedServer>(address, 80);
    } catch (const std::system_error&) {
      // That address is taken; draw another.
    }
  }
  ASSERT_TRUE(server) << "no free loopback address for port 80";
  testsupport::TempProfile profile;
  ScopedEnvironment env;
  // A proxy set on the machine that runs the tests could otherwise take the requests, and the
  // request line would have the proxy form.
  for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
    env.Set(name, nullptr);
  }
  struct Case {
    const char* object;
    const char* requestLine;
  };
  // Without a proxy the request line holds only the path and query. The same encoding rules apply
  // as through the proxy: existing escapes and dot segments stay as they are, while # and bytes
  // above 127 are percent-encoded.
  const Case cases[] = {
      {"/a/b?x=1", "GET /a/b?x=1 HTTP/1.1"},
      {"/p?", "GET /p? HTTP/1.1"},
      {"/%7E%2F/../x?q=%7E", "GET /%7E%2F/../x?q=%7E HTTP/1.1"},
      {"/%7E?", "GET /%7E? HTTP/1.1"},
      {"/b\xc3\xbc#f", "GET /b%C3%BC%23f HTTP/1.1"},
  };
  server->SetDefault(Script::Response(200, "direct"));
  size_t requests = 0;
  for (const Case& c : cases) {
    const Fetched f = Fetch(address + c.object);
    EXPECT_EQ(f.result, 0) << c.object;
    EXPECT_EQ(f.Text(), "direct");
    // One more request for each case also ensures that the last one recorded belongs to this
    // fetch.
    ASSERT_EQ(server->Requests().size(), ++requests);
    const std::vector<std::string> lines = Lines(server->Requests().back());
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], c.requestLine);
    // The host goes out without a port, as 80 is the default for http.
    EXPECT_EQ(lines[1], "Host: " + address);
    ExpectUnregistered();
  }
}

}  // namespace
