// velmo-devserver against request smuggling: a request hidden in another's
// body, behind framing that two readers could place differently, must never
// be served. Each such message is refused and its connection closed; a body
// that is framed soundly ends where its framing says, whatever its bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/DevServerProcess.h"
#include "tests/support/LoopbackConnection.h"

namespace {

using testsupport::DevServerProcess;
using testsupport::LoopbackConnection;

constexpr int kGenerousMs = 30000;

// The request that hides in a body; served, it would leave its line in the
// access log.
const std::string kHidden = "GET /help.asp?smuggled HTTP/1.1\r\nHost: a\r\n\r\n";
const std::string kLength = std::to_string(kHidden.size());

std::string Lines(int count, std::size_t size) {
  std::string lines;
  for (int i = 0; i < count; ++i)
    lines += "X-" + std::to_string(i) + ": " + std::string(size, 'v') + "\r\n";
  return lines;
}

struct RefusedCase {
  const char* name;
  std::string request;  // kHidden follows it
  int status;
};

TEST(DevServerFraming, AmbiguousOrMalformedFramingIsRefusedAndTheConnectionClosed) {
  DevServerProcess server;
  const std::string post = "POST /help.asp HTTP/1.1\r\nHost: a\r\n";
  const std::string get = "GET /help.asp HTTP/1.1\r\nHost: a\r\n";
  const RefusedCase cases[] = {
      {"Content-Length, then Transfer-Encoding",
       post + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400},
      {"Transfer-Encoding, then Content-Length",
       post + "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n0\r\n\r\n", 400},
      {"two different Content-Lengths",
       get + "Content-Length: 0\r\nContent-Length: " + kLength + "\r\n\r\n", 400},
      {"a Content-Length listing two values", get + "Content-Length: 0, " + kLength + "\r\n\r\n",
       400},
      {"a Content-Length with a sign", get + "Content-Length: +" + kLength + "\r\n\r\n", 400},
      {"a space before the colon", post + "Transfer-Encoding : chunked\r\n\r\n0\r\n\r\n", 400},
      {"a chunk size that overflows",
       post + "Transfer-Encoding: chunked\r\n\r\nffffffffffffffffffff\r\n", 400},
      {"chunk data longer than its size",
       post + "Transfer-Encoding: chunked\r\n\r\n1\r\nab\r\n0\r\n\r\n", 400},
      {"chunked not the final coding",
       post + "Transfer-Encoding: chunked, identity\r\n\r\n0\r\n\r\n", 400},
      {"chunked twice", post + "Transfer-Encoding: chunked, chunked\r\n\r\n0\r\n\r\n", 400},
      {"an unknown coding", post + "Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", 501},
      {"Transfer-Encoding in HTTP/1.0",
       "POST /help.asp HTTP/1.0\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400},
      {"a field line without a colon", get + "X-No-Colon\r\n\r\n", 400},
      {"a NUL in a field value", get + std::string("X-Nul: a\0b\r\n", 12) + "\r\n", 400},
      {"an obs-fold", get + "X-Folded: a\r\n b\r\n\r\n", 400},
      {"a line ending in a bare LF", get + "Content-Length: " + kLength + "\n\r\n", 400},
      {"a bare CR", get + "X-Cr: a\rContent-Length: " + kLength + "\r\n\r\n", 400},
      {"two Host fields", get + "Host: b\r\n\r\n", 400},
      {"no Host field", "GET /help.asp HTTP/1.1\r\n\r\n", 400},
      {"101 field lines", get + Lines(100, 4) + "\r\n", 400},
      {"a head over 16 KiB", get + Lines(20, 1000) + "\r\n", 400},
      {"a field line longer than cpp-httplib takes", get + Lines(1, 9000) + "\r\n", 400},
      {"a target longer than cpp-httplib takes",
       "GET /help.asp?" + std::string(9000, 'q') + " HTTP/1.1\r\nHost: a\r\n\r\n", 400},
      {"a body over the limit", post + "Content-Length: 2000000\r\n\r\n", 413},
  };
  for (const RefusedCase& c : cases) {
    LoopbackConnection connection(server.port(), "127.0.0.1", kGenerousMs);
    connection.Send(c.request + kHidden);
    EXPECT_EQ(connection.ReadResponse(), c.status) << c.name;
    EXPECT_EQ(connection.ReadResponse(), 0) << c.name << ": a second response";
    EXPECT_TRUE(connection.ClosedByServer()) << c.name;
  }
  const std::string log = server.AccessLog();
  EXPECT_EQ(log.find("smuggled"), std::string::npos) << log;
  for (unsigned char c : log) {
    ASSERT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << "unescaped byte in the access log";
  }
}

struct SoundCase {
  const char* name;
  std::string request;  // a request with a body, followed by kHidden
  std::vector<int> statuses;
};

TEST(DevServerFraming, ASoundBodyEndsWhereItsFramingSays) {
  DevServerProcess server;
  const std::string post = "POST /help.asp HTTP/1.1\r\nHost: a\r\n";
  const SoundCase cases[] = {
      // A GET's body is read and dropped: the request in it is only bytes.
      {"a GET whose body holds a request",
       "GET /help.asp HTTP/1.1\r\nHost: a\r\nContent-Length: " + kLength + "\r\n\r\n" + kHidden,
       {200}},
      // What follows a body is the next request; no handler takes a POST.
      {"a Content-Length body, then a request",
       post + "Content-Length: 5\r\n\r\nhello" + kHidden,
       {404, 200}},
      {"a chunked body, then a request",
       post + "Transfer-Encoding: chunked\r\n\r\n5;ext=1\r\nhello\r\n0\r\n\r\n" + kHidden,
       {404, 200}},
      {"equal Content-Lengths, then a request",
       post + "Content-Length: 5\r\nContent-Length: 5, 5\r\n\r\nhello" + kHidden,
       {404, 200}},
  };
  for (const SoundCase& c : cases) {
    LoopbackConnection connection(server.port(), "127.0.0.1", kGenerousMs);
    // A last request that closes the connection, answered in its turn.
    connection.Send(c.request + "GET /help.asp HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
    for (int status : c.statuses) EXPECT_EQ(connection.ReadResponse(), status) << c.name;
    EXPECT_EQ(connection.ReadResponse(), 200) << c.name;
    EXPECT_EQ(connection.ReadResponse(), 0) << c.name << ": one response too many";
  }
  const std::string log = server.AccessLog();
  // The two requests that followed a body, and not the one inside the GET's.
  std::size_t served = 0;
  for (std::size_t at = log.find("smuggled"); at != std::string::npos;
       at = log.find("smuggled", at + 1)) {
    ++served;
  }
  EXPECT_EQ(served, 3u) << log;
}

}  // namespace
