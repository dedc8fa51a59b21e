// The request operations when the settings store fails them: refused
// writes, damaged and missing records, failed reads. The in-memory provider
// injects the failures; the scripted server plays the application server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/ExchangeFixture.h"
#include "tests/support/FakeProvider.h"
#include "tests/support/IdentityRecords.h"
#include "tests/support/ProtocolMessages.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TransferFixture.h"

namespace {

using exchangetest::kGuess;
using exchangetest::kRegistration;
using exchangetest::kStatistics;
using exchangetest::Reply;
using exchangetest::Send;
using fake::Sealed;
using fake::Stored;
using testsupport::LittleEndianBytes;
using testsupport::Script;


class StoreFailure : public ::testing::Test {
 protected:
  static constexpr uint32_t kUser = 5;
  static constexpr uint32_t kCounter = 9;

  StoreFailure() {
    fake::Reset();
    Stored("NVBR2") = Sealed(kUser);
    Stored("NVBR1") = Sealed(kCounter);
    transfertest::UseAsProxy(env_, server_);
  }

  testsupport::ScriptedServer server_;
  transfertest::ScopedEnvironment env_;
};

TEST_F(StoreFailure, RegistrationWhoseNewIdCannotBeStored) {
  server_.Enqueue(Script::Response(
      200, testsupport::ReplyBody(kUser, kCounter + 1, REQ_REGISTRATION, LittleEndianBytes(77))));
  fake::State().refuseWrites = true;
  const Reply reply = Send(kRegistration, "setup");
  EXPECT_EQ(reply.result, E_STORE);
  EXPECT_EQ(reply.status, 200u);
  EXPECT_EQ(reply.payload, nullptr);
  EXPECT_EQ(reply.length, 0u);
  EXPECT_EQ(Stored("NVBR2"), Sealed(kUser));
  // The refused counter write went unreported: the request still carried
  // the next number.
  EXPECT_EQ(Stored("NVBR1"), Sealed(kCounter));
  EXPECT_EQ(server_.Requests().size(), 1u);
}

TEST_F(StoreFailure, TheResetCannotStoreTheIdentity) {
  Stored("NVBR2") = {1, 2, 3};  // damaged
  fake::State().refuseWrites = true;
  for (const exchangetest::Request& request : {kRegistration, kGuess}) {
    const Reply reply = Send(request, "setup");
    EXPECT_EQ(reply.result, E_STORE) << request.name;
    EXPECT_TRUE(reply.untouched()) << request.name;
  }
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(StoreFailure, NoRequestWithoutAReadableIdentity) {
  struct Case {
    const char* what;
    const exchangetest::Request& request;
    void (*damage)();
  };
  const Case cases[] = {
      {"counter missing", kStatistics, [] { fake::State().binary.erase("Network/NVBR1"); }},
      {"counter damaged", kGuess, [] { Stored("NVBR1")[7] ^= 1; }},
      {"counter of 9 bytes", kRegistration, [] { Stored("NVBR1").push_back(0); }},
      // Another process holds the store's lock past its timeout.
      {"counter cannot be updated", kGuess, [] { fake::State().failUpdates = true; }},
  };
  for (const Case& c : cases) {
    fake::Reset();
    Stored("NVBR2") = Sealed(kUser);
    Stored("NVBR1") = Sealed(kCounter);
    c.damage();
    const Reply reply = Send(c.request, "payload");
    EXPECT_EQ(reply.result, E_STORE) << c.what;
    EXPECT_EQ(reply.payload, nullptr) << c.what;
    EXPECT_EQ(reply.length, 0u) << c.what;
    EXPECT_EQ(reply.status, 0u) << c.what;
  }
  EXPECT_TRUE(server_.Requests().empty());
}

// A store that cannot be read now is not a damaged one: the identity reset
// of registration and server guess must not write over a sound id.
TEST_F(StoreFailure, AnUnreadableStoreTouchesNothing) {
  fake::State().failReads = true;
  for (const exchangetest::Request& request : {kStatistics, kRegistration, kGuess}) {
    const Reply reply = Send(request, "payload");
    EXPECT_EQ(reply.result, E_STORE) << request.name;
    EXPECT_TRUE(reply.untouched()) << request.name;
  }
  EXPECT_EQ(fake::CountCalls("Set"), 0u);
  EXPECT_EQ(Stored("NVBR2"), Sealed(kUser));
  EXPECT_EQ(Stored("NVBR1"), Sealed(kCounter));
  EXPECT_TRUE(server_.Requests().empty());
}

// A statistics request needs the id that the server assigned before anything
// else: without it the arguments are not even looked at, and nothing is
// read or written beyond the id.
TEST_F(StoreFailure, AStatisticsRequestWithoutAnIdRefusesBeforeItsArguments) {
  struct Case {
    const char* what;
    std::vector<unsigned char> storedId;
    int32_t result;
  };
  const Case cases[] = {
      {"id 0", Sealed(0), E_NO_USER_ID},
      {"damaged id", {1, 2, 3}, E_STORE},
      {"assigned id", Sealed(kUser), E_BAD_ARGS},
  };
  for (const Case& c : cases) {
    fake::Reset();
    Stored("NVBR2") = c.storedId;
    Stored("NVBR1") = Sealed(kCounter);
    const Reply reply = Send(kStatistics, "");  // a zero length
    EXPECT_EQ(reply.result, c.result) << c.what;
    EXPECT_TRUE(reply.untouched()) << c.what;
    EXPECT_EQ(fake::State().calls, std::vector<std::string>{"GetBinaryValue NVBR2"}) << c.what;
  }
  EXPECT_TRUE(server_.Requests().empty());
}

// The user id and the counter step of one request are one update of the
// store: another process's update cannot fall between them.
TEST_F(StoreFailure, ARequestTakesItsIdentityInOneUpdate) {
  server_.SetDefault(Script::Response(500, "busy"));
  const std::vector<std::string> oneUpdate = {"BeginUpdate (null)", "GetBinaryValue NVBR2",
                                              "GetBinaryValue NVBR1", "SetBinaryValue NVBR1",
                                              "EndUpdate (null)"};
  for (const exchangetest::Request& request : {kStatistics, kRegistration, kGuess}) {
    const std::size_t before = fake::State().calls.size();
    // The identity reset of registration and server guess reads the id first.
    const std::size_t reset = request.type == REQ_STATISTICS ? 0 : 1;
    EXPECT_EQ(Send(request, "payload").result, E_REQ_FAILED) << request.name;
    const std::vector<std::string>& calls = fake::State().calls;
    ASSERT_EQ(calls.size(), before + reset + oneUpdate.size()) << request.name;
    EXPECT_EQ(std::vector<std::string>(calls.begin() + before + reset, calls.end()), oneUpdate)
        << request.name;
  }
  EXPECT_EQ(Stored("NVBR1"), Sealed(kCounter + 3));
}

}  // namespace
