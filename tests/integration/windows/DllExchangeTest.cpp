// The three requests through velmoweb.dll under Wine: the message the
// exchange sends, recorded by the scripted server as the proxy, is the
// codec's text for its header and payload byte for byte (and the codec is
// held to the same known answers on both builds, in codec_test); the
// server's answers map to the same results as on Linux; and registration,
// statistics and the server guess run against the Linux velmo-devserver of
// the `devserver` fixture. The Linux build's counterparts are in
// tests/integration/RequestExchangeTest.cpp.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "exchange/Codec.h"
#include "exchange/LittleEndian.h"
#include "tests/support/ExchangeFixture.h"
#include "tests/support/ProtocolMessages.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TransferFixture.h"
#include "tests/support/windows/DevServerFixture.h"
#include "tests/support/windows/RegistryStore.h"
#include "tests/support/windows/RequestHead.h"

namespace {

using exchangetest::kGuess;
using exchangetest::kRegistration;
using exchangetest::kStatistics;
using exchangetest::Reply;
using exchangetest::Send;
using testsupport::ReplyBody;
using testsupport::Script;

constexpr const char* kAppServer = "app.norvane.test";

// The codec's request text for a header and payload, without its zero.
std::string EncodedText(velmo::MessageHeader header, const std::string& payload) {
  char* text = nullptr;
  uint32_t size = 0;
  if (velmo::EncodeMessage(&header, reinterpret_cast<const unsigned char*>(payload.data()),
                           static_cast<uint32_t>(payload.size()), &text, &size) != 1) {
    return "(not encoded)";
  }
  const std::string encoded(text, size - 1);
  ::operator delete(text);
  return encoded;
}

class DllExchange : public ::testing::Test {
 protected:
  DllExchange() {
    transfertest::UseAsProxy(env_, server_);
    env_.Set("VELMO_APP_SERVER_HOST", kAppServer);
  }

  testsupport::FreshRegistryStore store_;
  testsupport::ScriptedServer server_;
  transfertest::ScopedEnvironment env_;
};

TEST_F(DllExchange, TheRequestIsTheCodecsTextForItsHeader) {
  ASSERT_EQ(VelmoBrowserSetUserId(1234), 0);
  ASSERT_EQ(VelmoBrowserSetUserCount(41), 0);
  server_.Enqueue(Script::Response(200, ReplyBody(1234, 42, REQ_STATISTICS, "reply")));
  const std::string payload("stats\0\x01\x7f\x80\xff", 10);
  const uint32_t before = static_cast<uint32_t>(std::time(nullptr));
  const Reply reply = Send(kStatistics, payload);
  const uint32_t after = static_cast<uint32_t>(std::time(nullptr));
  ASSERT_EQ(reply.result, 0) << "status " << reply.status;
  EXPECT_EQ(reply.status, 200u);
  EXPECT_EQ(reply.Payload(), "reply");

  const std::vector<std::string> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  velmo::MessageHeader header{};
  std::string sent;
  ASSERT_TRUE(testsupport::MessageOfRequest(requests[0], &header, &sent)) << requests[0];
  EXPECT_EQ(sent, payload);
  EXPECT_EQ(header.payloadLength, payload.size());
  EXPECT_EQ(header.userId, 1234u);
  EXPECT_EQ(header.sequence, 42u);
  EXPECT_EQ(header.requestType, REQ_STATISTICS);
  EXPECT_GE(header.timestamp, before);
  EXPECT_LE(header.timestamp, after);
  EXPECT_EQ(exchangetest::StoredCounter(), 42);

  const testsupport::RequestLine line =
      testsupport::ParseRequestLine(testsupport::HeadLines(requests[0]).at(0));
  EXPECT_EQ(line.method, "GET");
  EXPECT_EQ(line.host, kAppServer);
  EXPECT_EQ(line.object, "/dezuruvuvadeda.dll?" + EncodedText(header, payload));
}

// The same results as the Linux build for the same answers.
TEST_F(DllExchange, ServerAnswersMapToResults) {
  struct Case {
    const char* name;
    Script answer;
    int32_t result;
    uint32_t status;
    std::string payload;
  };
  // The sequence numbers the requests below take, one each.
  const Case cases[] = {
      {"400, code -7", Script::Response(400, ReplyBody(5, 1, REQ_STATISTICS, velmo::LittleEndianBytes(-7))),
       E_SERVER_M6, 400, velmo::LittleEndianBytes(-7)},
      {"400, code -2", Script::Response(400, ReplyBody(5, 2, REQ_STATISTICS, velmo::LittleEndianBytes(-2))),
       E_SERVER_M2, 400, velmo::LittleEndianBytes(-2)},
      {"another sequence number", Script::Response(200, ReplyBody(5, 99, REQ_STATISTICS, "x")),
       E_REQ_BAD_REPLY, 200, ""},
      {"500", Script::Response(500, "error"), E_REQ_FAILED, 500, ""},
      {"empty body", Script::Response(200, ""), E_REQ_EMPTY_REPLY, 200, ""},
  };
  ASSERT_EQ(VelmoBrowserSetUserId(5), 0);
  ASSERT_EQ(VelmoBrowserSetUserCount(0), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.Enqueue(c.answer);
    const Reply reply = Send(kStatistics, "s");
    EXPECT_EQ(reply.result, c.result);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.Payload(), c.payload);
  }
}

// A registration with a damaged stored id resets both records first and
// goes out as user 0, sequence 1; the id the server assigns is stored.
TEST_F(DllExchange, RegistrationAfterADamagedIdStartsAfresh) {
  ASSERT_TRUE(testsupport::SetRawValue("Network", "NVBR2", REG_BINARY, "1234567"));
  server_.Enqueue(Script::Response(200, ReplyBody(0, 1, REQ_REGISTRATION, velmo::LittleEndianBytes(777))));
  const Reply reply = Send(kRegistration, "setup");
  ASSERT_EQ(reply.result, 0) << "status " << reply.status;
  EXPECT_EQ(reply.Payload(), velmo::LittleEndianBytes(777));
  velmo::MessageHeader header{};
  std::string sent;
  ASSERT_TRUE(testsupport::MessageOfRequest(server_.Requests().at(0), &header, &sent));
  EXPECT_EQ(header.userId, 0u);
  EXPECT_EQ(header.sequence, 1u);
  EXPECT_EQ(header.requestType, REQ_REGISTRATION);
  EXPECT_EQ(exchangetest::StoredUserId(), 777);
}

// Against the Linux velmo-devserver as the proxy: a real server's
// registration, statistics under the assigned id, and the server guess.
class DllExchangeWithDevServer : public ::testing::Test {
 protected:
  DllExchangeWithDevServer() {
    const std::string proxy = "http://" + testsupport::FixtureDevServer().HostAndPort();
    env_.Set("http_proxy", proxy.c_str()).Set("no_proxy", nullptr);
  }

  // The server's access log, which names every request's user and sequence.
  static std::string AccessLog() {
    std::ifstream log(testsupport::FixtureDevServerFolder() + "\\access.log", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
  }

  testsupport::FreshRegistryStore store_;
  transfertest::ScopedEnvironment env_;
};

TEST_F(DllExchangeWithDevServer, RegistrationStatisticsAndGuess) {
  const Reply registered = Send(kRegistration, "setup=1");
  ASSERT_EQ(registered.result, 0) << "status " << registered.status;
  EXPECT_EQ(registered.status, 200u);
  ASSERT_EQ(registered.length, 4u);
  const uint32_t userId = velmo::LoadLittleEndian(registered.payload);
  EXPECT_NE(userId, 0u);
  EXPECT_EQ(exchangetest::StoredUserId(), userId);

  const Reply stats = Send(kStatistics, "opened=1");
  EXPECT_EQ(stats.result, 0) << "status " << stats.status;
  EXPECT_EQ(stats.status, 200u);
  EXPECT_NE(AccessLog().find("statistics user=" + std::to_string(userId) + " seq=2"),
            std::string::npos)
      << AccessLog();

  const Reply guess = Send(kGuess, "where");
  EXPECT_EQ(guess.result, 0) << "status " << guess.status;
  EXPECT_EQ(guess.status, 200u);
  EXPECT_FALSE(guess.Payload().empty());
  EXPECT_EQ(exchangetest::StoredUserId(), userId) << "the guess stores no id";
  EXPECT_EQ(exchangetest::StoredCounter(), 3);
}

}  // namespace
