// VelmoBrowserGetFileFromNet through velmoweb.dll under Wine, against the
// scripted server in this process as the http_proxy (Wine's WinINet, with the
// preconfigured proxy type and no proxy in the prefix's registry, falls back
// to http_proxy): the request on the wire and bodies of every size and
// framing. The Linux build's counterparts are tests/integration/TransferTest.cpp;
// the headers beyond those the transfer asks for are WinINet's own.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/ScriptedServer.h"
#include "tests/support/TransferFixture.h"
#include "tests/support/windows/RequestHead.h"
#include "tests/support/windows/UnderWine.h"
#include "tests/support/windows/WindowsProcess.h"

namespace {

using testsupport::Script;
using testsupport::ScriptedServer;
using transfertest::Fetch;
using transfertest::Fetched;
using transfertest::Framing;
using transfertest::Pattern;
using testsupport::HeadLines;
using testsupport::ParseRequestLine;
using testsupport::RequestLine;

void ExpectUnregistered() {
  EXPECT_EQ(VelmoBrowserCloseSession(transfertest::CurrentThreadId(), nullptr), E_FAIL);
}

class DllTransfer : public ::testing::Test {
 protected:
  DllTransfer() { transfertest::UseAsProxy(env_, server_); }

  ScriptedServer server_;
  transfertest::ScopedEnvironment env_;
};

// What the transfer asks for goes out as on Linux: GET, the object, HTTP/1.1,
// "*/*", the system's user agent and the host. The rest of the head is
// WinINet's own (its proxy and cache headers), and nothing of the caller's.
TEST_F(DllTransfer, RequestOnTheWire) {
  server_.Enqueue(Script::Response(200, "x"));
  const Fetched f = Fetch("app.test/a/b?x=1&y=%41");
  ASSERT_EQ(f.result, 0) << "status " << f.status;
  EXPECT_EQ(f.status, 200u);
  EXPECT_EQ(f.Text(), "x");
  const std::vector<std::string> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::vector<std::string> lines = HeadLines(requests[0]);
  const RequestLine line = ParseRequestLine(lines.at(0));
  EXPECT_EQ(line.method, "GET");
  EXPECT_EQ(line.host, "app.test");
  EXPECT_EQ(line.object, "/a/b?x=1&y=%41");
  EXPECT_EQ(line.version, "HTTP/1.1");
  std::vector<std::string> ours;
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    const std::string name = lines[i].substr(0, lines[i].find(':'));
    if (name == "Proxy-Connection" || name == "Pragma" || name == "Cache-Control" ||
        name == "Connection") {
      continue;
    }
    ours.push_back(lines[i]);
  }
  std::sort(ours.begin(), ours.end());
  EXPECT_EQ(ours, (std::vector<std::string>{"Accept: */*", "Host: app.test",
                                            "User-Agent: Norvane Browser 1.0"}))
      << requests[0];
  EXPECT_EQ(lines.back(), "") << "the head ends in a blank line";
  ExpectUnregistered();
}

// The object goes out as the Linux build sends it: from the first "/" on,
// with the bytes no request line may hold percent-encoded; a host the
// transfer refuses reaches no network.
TEST_F(DllTransfer, ObjectAndHostGoOutAsOnLinux) {
  struct Case {
    const char* input;
    const char* object;  // null: no request is made
    uint32_t status;
  };
  const Case cases[] = {
      {"app.test", "/", 200},
      {"app.test/a/b?x=1/2", "/a/b?x=1/2", 200},
      {"app.test/p#frag", "/p%23frag", 200},
      {"app.test/a b\r\nX-Injected: 1", "/a%20b%0D%0AX-Injected:%201", 200},
      {"app.test/b\xc3\xbc" "ch", "/b%C3%BCch", 200},
      {"/app.test/a", nullptr, 12007},
      {"app.test:8080/a", nullptr, 12007},
      {"user@app.test/a", nullptr, 12007},
  };
  server_.SetDefault(Script::Response(200, "ok"));
  size_t requests = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const Fetched f = Fetch(c.input);
    EXPECT_EQ(f.status, c.status);
    if (c.object != nullptr) {
      EXPECT_EQ(f.result, 0);
      ASSERT_EQ(server_.Requests().size(), ++requests);
      const std::vector<std::string> lines = HeadLines(server_.Requests().back());
      EXPECT_EQ(ParseRequestLine(lines.at(0)).object, c.object);
      for (const std::string& header : lines) EXPECT_NE(header.rfind("X-Injected", 0), 0u);
    } else {
      EXPECT_EQ(f.result, E_NET_EXCEPTION);
      EXPECT_EQ(server_.Requests().size(), requests) << "reached the network";
    }
    ExpectUnregistered();
  }
}

// Sizes around the transfer's 4000-byte reads, and a large one, in each of
// the three framings of HTTP/1.1.
TEST_F(DllTransfer, BodiesComeBackWhole) {
  const size_t sizes[] = {0, 1, 3999, 4000, 4001, 8001, 65536, 32u << 20};
  for (const Framing framing : transfertest::kFramings) {
    for (const size_t size : sizes) {
      SCOPED_TRACE(std::string(transfertest::FramingName(framing)) + " " + std::to_string(size));
      const std::string body = Pattern(size);
      server_.Enqueue(transfertest::FramedResponse(framing, body));
      const Fetched f = Fetch("app.test/body");
      ASSERT_EQ(f.result, 0);
      EXPECT_EQ(f.status, 200u);
      ASSERT_EQ(f.length, size);
      if (size == 0) {
        EXPECT_EQ(f.body, nullptr);
      } else {
        EXPECT_TRUE(f.Text() == body) << "content differs";
      }
    }
  }
  ExpectUnregistered();
}

// VELMO_MAX_BODY_BYTES in each framing: a body at the limit comes back, one
// beyond it fails as an allocation would, with the status read; the largest
// settings (4294967295, and counts beyond it, taken as that) hold on a 32-bit
// build too, whose buffer sizes are 32-bit as well.
TEST_F(DllTransfer, BodyLimitFromTheEnvironment) {
  struct Case {
    const char* setting;
    size_t size;
    int32_t result;
  };
  const Case cases[] = {
      {"1000", 1000, 0},
      {"1000", 1001, E_OUT_OF_MEMORY},
      {"4294967295", 70000, 0},
      {"99999999999999", 70000, 0},
      {"", 70000, 0},
  };
  for (const Framing framing : transfertest::kFramings) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(transfertest::FramingName(framing)) + ", limit '" + c.setting +
                   "', " + std::to_string(c.size) + " bytes");
      transfertest::ScopedEnvironment limit;
      limit.Set("VELMO_MAX_BODY_BYTES", c.setting);
      const std::string body = Pattern(c.size);
      server_.Enqueue(transfertest::FramedResponse(framing, body));
      const Fetched f = Fetch("app.test/limited");
      EXPECT_EQ(f.result, c.result);
      EXPECT_EQ(f.status, 200u);
      ASSERT_EQ(f.length, c.result == 0 ? c.size : 0u);
      if (c.result == 0) {
        EXPECT_TRUE(f.Text() == body) << "content differs";
      } else {
        EXPECT_EQ(f.body, nullptr);
      }
    }
  }
  ExpectUnregistered();
}

// Without VELMO_MAX_BODY_BYTES the limit is the build's: 1 GiB, and 256 MiB
// on a 32-bit build, whose process has only 2 to 4 GiB of address space. A
// body announced one byte beyond it is refused at once; one announced at it
// is taken, and here ends short of its length (12017).
TEST_F(DllTransfer, DefaultBodyLimitOfTheBuild) {
  const long long limit = sizeof(void*) == 4 ? 256ll << 20 : 1ll << 30;
  struct Case {
    long long announced;
    int32_t result;
    uint32_t status;
  };
  const Case cases[] = {
      {limit + 1, E_OUT_OF_MEMORY, 200},
      {limit, E_NET_EXCEPTION, 12017},
  };
  transfertest::ScopedEnvironment unset;
  unset.Set("VELMO_MAX_BODY_BYTES", nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE("Content-Length " + std::to_string(c.announced));
    server_.Enqueue(Script().Send(Script::Head(200, c.announced) + "some of it").Close());
    const Fetched f = Fetch("app.test/announced");
    EXPECT_EQ(f.result, c.result);
    EXPECT_EQ(f.status, c.status);
    EXPECT_EQ(f.length, 0u);
    EXPECT_EQ(f.body, nullptr);
  }
  ExpectUnregistered();
}

// Only a 200's and a 400's body is read.
TEST_F(DllTransfer, StatusesAndTheirBodies) {
  struct Case {
    int status;
    const char* body;
    const char* expected;
  };
  const Case cases[] = {
      {200, "ok", "ok"}, {400, "bad", "bad"}, {404, "missing", ""}, {500, "error", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    server_.Enqueue(Script::Response(c.status, c.body));
    const Fetched f = Fetch("app.test/status");
    EXPECT_EQ(f.result, 0);
    EXPECT_EQ(f.status, static_cast<uint32_t>(c.status));
    EXPECT_EQ(f.Text(), c.expected);
    if (*c.expected == '\0') {
      EXPECT_EQ(f.body, nullptr);
    }
  }
}

// The cookies of the "Cookie" header of a recorded head, sorted; none
// without the header.
std::vector<std::string> CookiesSent(const std::string& head) {
  std::vector<std::string> cookies;
  for (const std::string& line : HeadLines(head)) {
    if (line.rfind("Cookie: ", 0) != 0) continue;
    const std::string value = line.substr(8);
    for (std::size_t start = 0; start < value.size();) {
      std::size_t end = value.find("; ", start);
      if (end == std::string::npos) end = value.size();
      cookies.push_back(value.substr(start, end - start));
      start = end + 2;
    }
  }
  std::sort(cookies.begin(), cookies.end());
  return cookies;
}

// The cookies a response sets are WinINet's to keep and send back to the
// site, as the Linux build's store does: within the process every one of
// them. Another process gets only those with an expiry date; under Wine 8 a
// cookie with only Max-Age is a session cookie too, as Wine reads no
// Max-Age. Each run is on a site of its own, as the cookies stay in the
// prefix.
TEST_F(DllTransfer, ACookieThatAResponseSetsGoesBackToTheSite) {
  const std::string site = "cookies-" + std::to_string(GetCurrentProcessId()) + "-" +
                           std::to_string(GetTickCount()) + ".norvane.test";
  server_.Enqueue(Script::Response(
      200, "set",
      {"Set-Cookie: kept=1; Expires=Sat, 01-Jan-2050 00:00:00 GMT; Path=/",
       "Set-Cookie: aged=2; Max-Age=600; Path=/", "Set-Cookie: session=3; Path=/"}));
  server_.SetDefault(Script::Response(200, "ok"));
  ASSERT_EQ(Fetch(site + "/login").result, 0);
  EXPECT_EQ(CookiesSent(server_.Requests().back()), std::vector<std::string>{});
  ASSERT_EQ(Fetch(site + "/next").result, 0);
  EXPECT_EQ(CookiesSent(server_.Requests().back()),
            (std::vector<std::string>{"aged=2", "kept=1", "session=3"}));
  ASSERT_EQ(Fetch("other-" + site + "/").result, 0);
  EXPECT_EQ(CookiesSent(server_.Requests().back()), std::vector<std::string>{})
      << "sent to another site";

  // velmo.exe get, through the same proxy (the environment is inherited).
  testsupport::TempFolder folder;
  testsupport::ChildProcess child(testsupport::ProgramBesideThis("velmo.exe"),
                                  {"get", site + "/later", "-o", folder.path() + "\\body"});
  ASSERT_TRUE(child.started());
  ASSERT_EQ(child.WaitForExit(60000), 0);
  const std::vector<std::string> later = CookiesSent(server_.Requests().back());
  EXPECT_NE(std::find(later.begin(), later.end(), "kept=1"), later.end())
      << "not kept for another process";
  EXPECT_EQ(std::find(later.begin(), later.end(), "session=3"), later.end())
      << "a session cookie outlived its process";
  if (testsupport::UnderWine()) {
    EXPECT_EQ(later, std::vector<std::string>{"kept=1"});
  }
}

TEST_F(DllTransfer, NullArgumentsAreRefusedBeforeAnything) {
  unsigned char* body = nullptr;
  uint32_t length = 7;
  uint32_t status = 7;
  EXPECT_EQ(VelmoBrowserGetFileFromNet(nullptr, &body, &length, &status), E_BAD_ARGS);
  EXPECT_EQ(VelmoBrowserGetFileFromNet("app.test/x", nullptr, &length, &status), E_BAD_ARGS);
  EXPECT_EQ(VelmoBrowserGetFileFromNet("app.test/x", &body, nullptr, &status), E_BAD_ARGS);
  EXPECT_EQ(VelmoBrowserGetFileFromNet("app.test/x", &body, &length, nullptr), E_BAD_ARGS);
  EXPECT_EQ(length, 7u);
  EXPECT_EQ(status, 7u);
  EXPECT_TRUE(server_.Requests().empty());
  ExpectUnregistered();
}

}  // namespace
