// The three requests through the shared library: against velmo-devserver as
// a process for what a real server does, and against the scripted server for
// the answers no sound server gives. The library talks to port 80; both
// servers are reached as the http_proxy.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "exchange/LittleEndian.h"
#include "tests/support/DevServerProcess.h"
#include "tests/support/ExchangeFixture.h"
#include "tests/support/ProtocolMessages.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempProfile.h"
#include "tests/support/TransferFixture.h"

namespace {

using exchangetest::kGuess;
using exchangetest::kRegistration;
using exchangetest::kStatistics;
using exchangetest::Reply;
using exchangetest::Send;
using testsupport::LittleEndianBytes;
using testsupport::ReplyBody;
using testsupport::Script;

// A 7-byte user id record: not a sealed value.
std::vector<unsigned char> Damaged(uint32_t value) {
  // The value's four bytes come first and three zero bytes follow, so 77 gives 4D 00 00 00 00 00
  // 00. The tests store such records for the counter as well as for the user id.
  const std::string bytes = LittleEndianBytes(value);
  std::vector<unsigned char> record(bytes.begin(), bytes.end());
  record.insert(record.end(), {0, 0, 0});
  return record;
}

// The profile is declared before the server, so it exists before the server process is started and
// outlives it. Each test gets its own pair, so user ids, sequence numbers and the log start
// afresh.
class WithDevServer : public ::testing::Test {
 protected:
  WithDevServer() { server_.UseAsProxy(); }

  // The access-log lines of application server requests, in order.
  std::vector<std::string> Logged() const {
    std::vector<std::string> lines;
    const std::string log = server_.AccessLog();
    // Only lines that end in a newline are taken; a last line without one is left out.
    for (std::size_t start = 0, end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
      const std::string line = log.substr(start, end - start);
      if (line.find(kRequestLine) != std::string::npos) lines.push_back(line);
    }
    return lines;
  }
  // The last of them, when there are `expected` lines.
  std::string LastLogged(std::size_t expected) const {
    // A wrong count yields a text such as "(3 lines)", in which no expected request is found. The
    // caller's check then fails and its message shows the count.
    const std::vector<std::string> lines = Logged();
    return lines.size() == expected ? lines.back() : "(" + std::to_string(lines.size()) + " lines)";
  }

  static constexpr const char* kRequestLine = "/dezuruvuvadeda.dll?";
  testsupport::TempProfile profile_;
  // The list given here is what the guess request must return as its payload.
  testsupport::DevServerProcess server_{{"--servers", "eu.app.example,us.app.example"}};
};

TEST_F(WithDevServer, RegistrationStoresTheIdAndTheOthersUseIt) {
  const Reply registered = Send(kRegistration, "setup=1");
  ASSERT_EQ(registered.result, 0) << server_.AccessLog();
  EXPECT_EQ(registered.status, 200u);
  // The length must be certain first, since LoadLittleEndian below reads four bytes from the
  // payload.
  ASSERT_EQ(registered.length, 4u);
  const std::string id = registered.Payload();
  const uint32_t userId = velmo::LoadLittleEndian(reinterpret_cast<const unsigned char*>(id.data()));
  EXPECT_NE(userId, 0u);
  EXPECT_EQ(exchangetest::StoredUserId(), userId);
  // A fresh profile has no identity: the reset stored 0 and 0 first.
  EXPECT_NE(LastLogged(1).find("registration user=0 seq=1 "), std::string::npos) << LastLogged(1);

  // From here on the requests must carry the id the registration stored, not the 0 it was sent
  // with.
  const std::string user = "user=" + std::to_string(userId);
  for (int n = 1; n <= 2; ++n) {
    const Reply stats = Send(kStatistics, "opened=" + std::to_string(n));
    EXPECT_EQ(stats.result, 0);
    EXPECT_EQ(stats.status, 200u);
    EXPECT_EQ(stats.Payload(), "OK " + std::to_string(n));
    const std::string line = LastLogged(1 + n);
    EXPECT_NE(line.find("statistics " + user + " seq=" + std::to_string(n + 1)), std::string::npos)
        << line;
  }
  const Reply guess = Send(kGuess, "where");
  EXPECT_EQ(guess.result, 0);
  EXPECT_EQ(guess.Payload(), "eu.app.example,us.app.example");
  EXPECT_NE(LastLogged(4).find("guess " + user + " seq=4"), std::string::npos) << LastLogged(4);
  EXPECT_EQ(exchangetest::StoredCounter(), 4);
}

TEST_F(WithDevServer, StatisticsWithoutAnIdSendNothing) {
  struct Case {
    const char* what;
    void (*prepare)();
    int32_t result;
  };
  // The order matters: the first case needs a profile without a user id, and the two after it
  // write one. The last one leaves the damaged id in place for the guess below.
  const Case cases[] = {
      {"fresh profile", [] {}, E_STORE},
      {"id 0", [] { VelmoBrowserSetUserId(0); }, E_NO_USER_ID},
      {"damaged id", [] { exchangetest::StoreRawUserId(Damaged(77)); }, E_STORE},
  };
  for (const Case& c : cases) {
    c.prepare();
    // Any request that took a sequence number would leave 42 here, and a reset of the identity
    // would leave 0.
    VelmoBrowserSetUserCount(41);
    const Reply stats = Send(kStatistics, "opened=1");
    EXPECT_EQ(stats.result, c.result) << c.what;
    EXPECT_TRUE(stats.untouched()) << c.what;
    EXPECT_EQ(exchangetest::StoredCounter(), 41) << c.what;
  }
  // A request sent last is the only one the server saw.
  ASSERT_EQ(Send(kGuess, "where").result, 0);
  // The guess met the damaged id of the last case, so the identity was reset before it was sent.
  // That is why it shows user 0 and sequence 1 rather than 42.
  const std::vector<std::string> lines = Logged();
  ASSERT_EQ(lines.size(), 1u) << server_.AccessLog();
  EXPECT_NE(lines[0].find("guess user=0 seq=1 "), std::string::npos) << lines[0];
}

TEST_F(WithDevServer, ADamagedIdIsResetAndTheRequestGoesOutAsNew) {
  std::size_t sent = 0;
  // Statistics are not in this list: they refuse a damaged id with E_STORE, as the test above
  // shows, where these two reset the identity and go on.
  for (const exchangetest::Request& request : {kRegistration, kGuess}) {
    exchangetest::StoreRawUserId(Damaged(1234));
    // With 500 stored, a request that kept the old counter would carry 501. The reset sets it to 0
    // and the request then takes 1.
    VelmoBrowserSetUserCount(500);
    const Reply reply = Send(request, "setup");
    EXPECT_EQ(reply.result, 0) << request.name;
    const std::string line = LastLogged(++sent);
    EXPECT_NE(line.find(std::string(request.name) + " user=0 seq=1 "), std::string::npos) << line;
    EXPECT_EQ(exchangetest::StoredCounter(), 1) << request.name;
  }
  EXPECT_EQ(exchangetest::StoredUserId(), 0);  // the guess stores no id

  // A zero length is refused after the reset, without a request.
  exchangetest::StoreRawUserId(Damaged(1234));
  VelmoBrowserSetUserCount(500);
  const Reply refused = Send(kRegistration, "");
  EXPECT_EQ(refused.result, E_BAD_ARGS);
  EXPECT_TRUE(refused.untouched());
  EXPECT_EQ(exchangetest::StoredUserId(), 0);
  // 0 rather than 1 shows both halves: the reset was done, and the refused call took no sequence
  // number.
  EXPECT_EQ(exchangetest::StoredCounter(), 0);
  // The next request is the next one the server sees, with sequence 1.
  ASSERT_EQ(Send(kGuess, "where").result, 0);
  // The two requests of the loop and the guess make three lines; the refused registration adds
  // none.
  const std::vector<std::string> lines = Logged();
  ASSERT_EQ(lines.size(), sent + 1);
  EXPECT_NE(lines.back().find("guess user=0 seq=1 "), std::string::npos) << lines.back();
}

TEST_F(WithDevServer, TheServerCodesItSendsMapToResults) {
  // These two requests give the server a user it knows and bring that user's last sequence number
  // to 2. The codes below depend on both.
  ASSERT_EQ(Send(kRegistration, "setup").result, 0);
  ASSERT_EQ(Send(kStatistics, "first").result, 0);  // sequence 2 seen
  struct Case {
    const char* what;
    void (*prepare)();
    int32_t code;
    int32_t result;
  };
  // With the counter set back to 1, the next statistics request carries sequence 2 again, which
  // the server has already seen from this user.
  const Case cases[] = {
      {"unknown user", [] { VelmoBrowserSetUserId(4242424); }, -2, E_SERVER_M2},
      {"sequence number seen", [] { VelmoBrowserSetUserCount(1); }, -5, E_SERVER_M5},
  };
  // Read before the loop, because the first case overwrites the stored id. Each round puts it back
  // before its own change.
  const uint32_t userId = static_cast<uint32_t>(exchangetest::StoredUserId());
  for (const Case& c : cases) {
    VelmoBrowserSetUserId(userId);
    c.prepare();
    const Reply reply = Send(kStatistics, "again");
    EXPECT_EQ(reply.result, c.result) << c.what;
    EXPECT_EQ(reply.status, 400u) << c.what;
    // The code reaches the caller as the payload too, in its four raw bytes: -2 is FE FF FF FF. A
    // failed result can therefore still come with a payload.
    EXPECT_EQ(reply.Payload(), LittleEndianBytes(static_cast<uint32_t>(c.code))) << c.what;
  }
}

TEST(WithBusyDevServer, BusyMapsToServerM6) {
  testsupport::TempProfile profile;
  testsupport::DevServerProcess server({"--max-rps", "1"});
  server.UseAsProxy();
  ASSERT_EQ(Send(kRegistration, "setup").result, 0);
  // One request a second: of three sent at once, at least two are refused.
  int busy = 0;
  for (int i = 0; i < 3; ++i) {
    const Reply reply = Send(kStatistics, "opened");
    // A success is allowed here because a new second may begin during the loop. The check at the
    // end is for that reason a lower bound and not an exact count.
    if (reply.result == 0) continue;
    EXPECT_EQ(reply.result, E_SERVER_M6);
    EXPECT_EQ(reply.Payload(), LittleEndianBytes(static_cast<uint32_t>(-6)));
    ++busy;
  }
  EXPECT_GE(busy, 2);
}

// Against the scripted server, which answers whatever a test scripts; the
// identity is set so that the request's fields are known beforehand.
class WithScriptedServer : public ::testing::Test {
 protected:
  // The four bytes all differ, so an id written in the wrong byte order would read as 0x04030201
  // and not match.
  static constexpr uint32_t kUser = 0x01020304;
  static constexpr uint32_t kCounter = 99;

  // The members are complete before this body runs, so the identity is written to the test's own
  // profile. On the way out they go in reverse: the environment first, then the server, then the
  // profile.
  WithScriptedServer() {
    transfertest::UseAsProxy(env_, server_);
    VelmoBrowserSetUserId(kUser);
    VelmoBrowserSetUserCount(kCounter);
  }

  // The message of the n-th request the server received.
  velmo::MessageHeader RequestHeader(std::size_t n) {
    // A missing or unreadable request is recorded as a failure without ending the test, since an
    // ASSERT cannot be used in a function that returns a value. For a missing request the header
    // comes back all zero.
    velmo::MessageHeader header{};
    std::string payload;
    const std::vector<std::string> requests = server_.Requests();
    EXPECT_LT(n, requests.size());
    if (n < requests.size()) {
      EXPECT_TRUE(testsupport::MessageOfRequest(requests[n], &header, &payload)) << requests[n];
    }
    return header;
  }

  testsupport::TempProfile profile_;
  testsupport::ScriptedServer server_;
  transfertest::ScopedEnvironment env_;
};

TEST_F(WithScriptedServer, RepliesMapAsTheProtocolSays) {
  // The counter is raised before the request is sent, so with 99 stored each request carries 100.
  // A reply must repeat the user id, this number and the request type to be accepted.
  const uint32_t seq = kCounter + 1;
  const uint32_t type = REQ_STATISTICS;
  struct Case {
    const char* what;
    Script script;
    int32_t result;
    uint32_t status;
    std::string payload;  // expected in the outs; empty: null and 0
  };
  // The body built here passes verification, so these cases test how the code is mapped and not
  // whether the reply is believed.
  const auto code400 = [&](int32_t value) {
    return Script::Response(400, ReplyBody(kUser, seq, type, LittleEndianBytes(static_cast<uint32_t>(value))));
  };
  const auto codeBytes = [](int32_t value) { return LittleEndianBytes(static_cast<uint32_t>(value)); };
  const std::string ack = ReplyBody(kUser, seq, type, "ack");
  char restSize[16];
  // A chunk size is written in hexadecimal without a prefix. The reply to "ack" has 36 characters
  // for its 24 + 3 bytes and one extra byte, 37 in all, so the second chunk holds 32 and its size
  // reads "20".
  std::snprintf(restSize, sizeof restSize, "%zx", ack.size() - 5);
  // The reply is split after five characters, so it verifies only if the transfer joins the chunks
  // and leaves their size lines out.
  const std::string chunked = "5\r\n" + ack.substr(0, 5) + "\r\n" + restSize + "\r\n" + ack.substr(5) +
                              "\r\n0\r\n\r\n";
  // The status is reported in every case, even where the body is refused. A payload is handed out
  // only with a verified 200 or 400: the 500 with a sound body gives none, while the 400 with six
  // bytes gives them although they are no code. Code -7 has the same result as -6, and -4 falls
  // back to E_REQ_FAILED. The 800000-byte payload becomes 1066700 characters, just over the
  // 1048576 of 1 MiB.
  const Case cases[] = {
      {"200 verified", Script::Response(200, ReplyBody(kUser, seq, type, "ack")), 0, 200, "ack"},
      {"400 -2", code400(-2), E_SERVER_M2, 400, codeBytes(-2)},
      {"400 -3", code400(-3), E_SERVER_M3, 400, codeBytes(-3)},
      {"400 -5", code400(-5), E_SERVER_M5, 400, codeBytes(-5)},
      {"400 -6", code400(-6), E_SERVER_M6, 400, codeBytes(-6)},
      {"400 -7", code400(-7), E_SERVER_M6, 400, codeBytes(-7)},
      {"400 -4", code400(-4), E_REQ_FAILED, 400, codeBytes(-4)},
      {"400 with 6 bytes", Script::Response(400, ReplyBody(kUser, seq, type, "sixsix")), E_REQ_FAILED,
       400, "sixsix"},
      {"400 without a body", Script::Response(400, ""), E_REQ_EMPTY_REPLY, 400, ""},
      {"500 with a sound body", Script::Response(500, ReplyBody(kUser, seq, type, "ack")), E_REQ_FAILED,
       500, ""},
      {"404", Script::Response(404, ""), E_REQ_FAILED, 404, ""},
      {"200 without a body", Script::Response(200, ""), E_REQ_EMPTY_REPLY, 200, ""},
      {"200 with one byte", Script::Response(200, std::string(1, '\0')), E_REQ_BAD_REPLY, 200, ""},
      {"the text without its extra byte",
       Script::Response(200, ReplyBody(kUser, seq, type, "ack").substr(0, 36)), E_REQ_BAD_REPLY, 200, ""},
      {"another sequence number", Script::Response(200, ReplyBody(kUser, seq + 1, type, "ack")),
       E_REQ_BAD_REPLY, 200, ""},
      {"another request type", Script::Response(200, ReplyBody(kUser, seq, REQ_GUESS_SERVERS, "ack")),
       E_REQ_BAD_REPLY, 200, ""},
      {"another user id", Script::Response(200, ReplyBody(kUser + 1, seq, type, "ack")),
       E_REQ_BAD_REPLY, 200, ""},
      {"400 whose code fails verification",
       Script::Response(400, ReplyBody(kUser, seq - 1, type, codeBytes(-2))), E_REQ_BAD_REPLY, 400, ""},
      {"200 chunked", Script().Send(Script::Head(200, -1, {"Transfer-Encoding: chunked"}) + chunked),
       0, 200, "ack"},
      // Far beyond any reply of the protocol: refused unread past 1 MiB.
      {"200 over 1 MiB", Script::Response(200, ReplyBody(kUser, seq, type, std::string(800000, 'p'))),
       E_REQ_BAD_REPLY, 200, ""},
      // The status stands once the headers are in; the body is not read.
      {"503 shorter than its Content-Length, in the headers' write",
       Script().Send(Script::Head(503, 100) + std::string(20, 'e')).Close(), E_REQ_FAILED, 503, ""},
  };
  for (const Case& c : cases) {
    // The replies were all built for sequence 100, so the counter goes back to 99 before each
    // case. Without this the second case would send 101 and its reply would be refused.
    VelmoBrowserSetUserCount(kCounter);
    server_.Enqueue(c.script);
    const Reply reply = Send(kStatistics, "opened=3");
    EXPECT_EQ(reply.result, c.result) << c.what;
    EXPECT_EQ(reply.status, c.status) << c.what;
    EXPECT_EQ(reply.Payload(), c.payload) << c.what;
    // An empty string alone does not tell a null payload from an empty buffer, so the pointer and
    // the length are checked on their own.
    if (c.payload.empty()) {
      EXPECT_EQ(reply.payload, nullptr) << c.what;
      EXPECT_EQ(reply.length, 0u) << c.what;
    }
  }
}

// The counter moves once a request has its sequence number, whatever happens
// to it then; a request refused before that leaves the counter alone.
TEST_F(WithScriptedServer, EveryFailurePathMovesTheCounterAsDesigned) {
  const uint32_t seq = kCounter + 1;
  const uint32_t type = REQ_STATISTICS;
  // The text of a request is a third longer than the bytes it holds. Three quarters of the limit,
  // with the 24 header bytes added, therefore passes the limit before the host and path are
  // counted.
  const std::string tooLong(3 * VELMO_MAX_ADDRESS_LENGTH / 4, 'p');
  struct Case {
    const char* what;
    void (*prepare)();
    std::string payload;
    Script script;
    int32_t result;
    int64_t counter;  // after the call; -1: damaged
    // It also decides whether the script is queued.
    bool sent;
  };
  const auto none = [] {};
  const Case cases[] = {
      {"no payload", none, "", Script(), E_BAD_ARGS, kCounter, false},
      {"user id 0", [] { VelmoBrowserSetUserId(0); }, "s", Script(), E_NO_USER_ID, kCounter, false},
      {"damaged user id", [] { exchangetest::StoreRawUserId(Damaged(kUser)); }, "s", Script(), E_STORE,
       kCounter, false},
      {"damaged counter", [] { exchangetest::StoreRawCounter(Damaged(kCounter)); }, "s", Script(), E_STORE,
       -1, false},
      {"address too long", none, tooLong, Script(), E_REQ_BUILD, kCounter, false},
      {"connection reset", none, "s", Script().Reset(), E_NET_EXCEPTION, kCounter + 1, true},
      {"status 500", none, "s", Script::Response(500, ""), E_REQ_FAILED, kCounter + 1, true},
      {"empty reply", none, "s", Script::Response(200, ""), E_REQ_EMPTY_REPLY, kCounter + 1, true},
      {"unverified reply", none, "s", Script::Response(200, ReplyBody(kUser, seq + 1, type, "x")),
       E_REQ_BAD_REPLY, kCounter + 1, true},
      {"server code -2", none, "s",
       Script::Response(400, ReplyBody(kUser, seq, type, LittleEndianBytes(static_cast<uint32_t>(-2)))),
       E_SERVER_M2, kCounter + 1, true},
      {"verified", none, "s", Script::Response(200, ReplyBody(kUser, seq, type, "x")), 0, kCounter + 1,
       true},
  };
  for (const Case& c : cases) {
    // The identity is written whole before each case makes its change, so a record damaged by one
    // case does not reach the next.
    VelmoBrowserSetUserId(kUser);
    VelmoBrowserSetUserCount(kCounter);
    c.prepare();
    const std::size_t before = server_.Requests().size();
    // A script queued for a call that sends nothing would stay in the queue and answer the request
    // of a later case.
    if (c.sent) server_.Enqueue(c.script);
    const Reply reply = Send(kStatistics, c.payload);
    EXPECT_EQ(reply.result, c.result) << c.what;
    EXPECT_EQ(exchangetest::StoredCounter(), c.counter) << c.what;
    // The server's count covers the whole test, so each case is measured against the count taken
    // just before it.
    EXPECT_EQ(server_.Requests().size(), before + (c.sent ? 1 : 0)) << c.what;
  }
}

// The longest request address the transfer takes goes out; one payload byte
// more is refused as unbuildable, before it takes a sequence number.
TEST_F(WithScriptedServer, TheLongestAddressGoesOutAndALongerOneIsRefused) {
  const std::string host = "app.test";
  // A host of the test's own makes the address length known: 8 characters for it and 20 for the
  // path with its question mark.
  env_.Set("VELMO_APP_SERVER_HOST", host.c_str());
  // docs/protocol.md: the text has ceil((24 + n) / 3) * 4 characters.
  const auto addressLength = [&](std::size_t n) {
    // Adding 2 before the whole-number division rounds up. One payload byte gives (24 + 1 + 2) / 3
    // * 4 = 36 characters, and the address has 64.
    return host.size() + std::strlen("/dezuruvuvadeda.dll?") + (24 + n + 2) / 3 * 4;
  };
  // The search starts at a payload as long as the limit, which cannot fit, and goes down to the
  // first that does. The length grows by four characters for every three bytes, so the found
  // payload fills its last group and one byte more starts a new one.
  std::size_t longest = VELMO_MAX_ADDRESS_LENGTH;
  while (addressLength(longest) > VELMO_MAX_ADDRESS_LENGTH) --longest;

  // A 500 is enough here: it shows that the request arrived, and needs no reply body that would
  // pass verification.
  server_.Enqueue(Script::Response(500, ""));
  const Reply sent = Send(kStatistics, std::string(longest, 'p'));
  EXPECT_EQ(sent.result, E_REQ_FAILED);
  EXPECT_EQ(sent.status, 500u);
  // The length is read from the message the server received, so an address cut short on the way
  // would not pass.
  EXPECT_EQ(RequestHeader(0).payloadLength, longest);
  EXPECT_EQ(exchangetest::StoredCounter(), kCounter + 1);

  const Reply refused = Send(kStatistics, std::string(longest + 1, 'p'));
  EXPECT_EQ(refused.result, E_REQ_BUILD);
  EXPECT_EQ(refused.status, 0u);
  EXPECT_EQ(refused.payload, nullptr);
  EXPECT_EQ(refused.length, 0u);
  // Still 100 from the first request: the refused one took no number.
  EXPECT_EQ(exchangetest::StoredCounter(), kCounter + 1);
  EXPECT_EQ(server_.Requests().size(), 1u);
}

TEST_F(WithScriptedServer, TheRequestCarriesTheIdentityAndTheTime) {
  server_.Enqueue(Script::Response(500, ""));
  const std::time_t before = std::time(nullptr);
  const Reply reply = Send(kStatistics, "opened=3");
  EXPECT_EQ(reply.result, E_REQ_FAILED);
  const velmo::MessageHeader header = RequestHeader(0);
  EXPECT_EQ(header.userId, kUser);
  EXPECT_EQ(header.sequence, kCounter + 1);
  EXPECT_EQ(header.requestType, REQ_STATISTICS);
  EXPECT_EQ(header.payloadLength, 8u);
  // The clock is read before the call and again after it. Equal values are allowed, since all
  // three readings may fall in the same second.
  EXPECT_GE(header.timestamp, before);
  EXPECT_LE(header.timestamp, std::time(nullptr));
  const std::string head = server_.Requests()[0];
  // The request line holds the full address because the request goes through a proxy. This test
  // sets no host, so the default one is expected; a find from the end limited to position 0
  // matches only at the start.
  EXPECT_EQ(head.rfind("GET http://app.norvane.example/dezuruvuvadeda.dll?", 0), 0u) << head;
}

TEST_F(WithScriptedServer, ConsecutiveRequestsCarryConsecutiveNumbersAlsoAfterAFailure) {
  // All four answers are queued before the first request and used in order. The two good replies
  // are built for sequences 101 and 103, so a failure that did not take its number would make the
  // next reply fail verification.
  server_.Enqueue(Script::Response(500, ""));
  server_.Enqueue(Script::Response(200, ReplyBody(kUser, kCounter + 2, REQ_GUESS_SERVERS, "a.example")));
  server_.Enqueue(Script().Reset());
  server_.Enqueue(Script::Response(200, ReplyBody(kUser, kCounter + 4, REQ_STATISTICS, "ok")));
  EXPECT_EQ(Send(kStatistics, "one").result, E_REQ_FAILED);
  EXPECT_EQ(Send(kGuess, "two").result, 0);
  EXPECT_EQ(Send(kStatistics, "three").result, E_NET_EXCEPTION);
  EXPECT_EQ(Send(kStatistics, "four").result, 0);
  // The request whose connection was reset is among the four, as the server records it too. The
  // numbers run from 100 to 103.
  for (uint32_t n = 0; n < 4; ++n) EXPECT_EQ(RequestHeader(n).sequence, kCounter + 1 + n) << n;
  EXPECT_EQ(exchangetest::StoredCounter(), kCounter + 4);
}

TEST_F(WithScriptedServer, RegistrationNeedsAFourByteId) {
  const uint32_t seq = kCounter + 1;
  // The reply repeats the right id, number and type, so only the size of its payload is wrong. The
  // refusal must leave the stored id as it was.
  server_.Enqueue(Script::Response(200, ReplyBody(kUser, seq, REQ_REGISTRATION, "eightbyt")));
  const Reply eight = Send(kRegistration, "setup");
  EXPECT_EQ(eight.result, E_REQ_BAD_REPLY);
  EXPECT_EQ(eight.status, 200u);
  EXPECT_EQ(eight.payload, nullptr);
  EXPECT_EQ(eight.length, 0u);
  EXPECT_EQ(exchangetest::StoredUserId(), kUser);

  // A registration from a stored id: the reply echoes that id in its header
  // and carries the new one.
  server_.Enqueue(Script::Response(200, ReplyBody(kUser, seq + 1, REQ_REGISTRATION, LittleEndianBytes(77))));
  // The refused registration used up sequence 100, so this one goes out with 101, for which its
  // reply was built.
  const Reply four = Send(kRegistration, "setup");
  EXPECT_EQ(four.result, 0);
  EXPECT_EQ(four.Payload(), LittleEndianBytes(77));
  EXPECT_EQ(exchangetest::StoredUserId(), 77);
  // The new id is stored only after the reply, so the request itself still carries the old one.
  EXPECT_EQ(RequestHeader(1).userId, kUser);

  // From user id 0 any user id in the reply is accepted.
  VelmoBrowserSetUserId(0);
  server_.Enqueue(Script::Response(200, ReplyBody(555, seq + 2, REQ_REGISTRATION, LittleEndianBytes(88))));
  EXPECT_EQ(Send(kRegistration, "setup").result, 0);
  EXPECT_EQ(exchangetest::StoredUserId(), 88);
}

TEST_F(WithScriptedServer, NullArgumentsAreRefusedBeforeAnything) {
  unsigned char* payload = nullptr;
  uint32_t length = 0, status = 0;
  const unsigned char bytes[] = {1};
  // The functions are called directly so that each pointer can be null in turn while the other
  // arguments are good. A refusal is then due to that one pointer.
  for (const exchangetest::Request& request : {kRegistration, kStatistics, kGuess}) {
    EXPECT_EQ(request.send(nullptr, 1, &payload, &length, &status), E_BAD_ARGS) << request.name;
    EXPECT_EQ(request.send(bytes, 1, nullptr, &length, &status), E_BAD_ARGS) << request.name;
    EXPECT_EQ(request.send(bytes, 1, &payload, nullptr, &status), E_BAD_ARGS) << request.name;
    EXPECT_EQ(request.send(bytes, 1, &payload, &length, nullptr), E_BAD_ARGS) << request.name;
  }
  // The unchanged counter shows that the arguments are checked before a sequence number is taken.
  EXPECT_EQ(exchangetest::StoredCounter(), kCounter);
  EXPECT_TRUE(server_.Requests().empty());
}

}  // namespace
