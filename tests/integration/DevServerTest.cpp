// velmo-devserver on its own, as a process: the application server protocol
// in origin and absolute form, every server code, undecodable and hostile
// input, the request limit, persistence of user ids, options and signals.
#include <gtest/gtest.h>

#include <signal.h>

#include <array>
#include <string>
#include <vector>

#include "exchange/Checksum.h"
#include "exchange/Codec.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DevServerProcess.h"
#include "tests/support/ProtocolMessages.h"
#include "tests/support/RawHttpClient.h"
#include "tests/support/TempProfile.h"
#include "velmo/VelmoBrowser.h"

namespace {

using testsupport::DevServerProcess;

// Speaks the application protocol to a server process: a message is built as text, sent as the
// query of a GET, and the reply body is decoded and compared. Sealed() makes sound messages and
// Forged() makes ones whose header may contradict the payload; Ask() carries either and returns an
// Answer, which ExpectServerCode() checks for refusals. The server remembers users and the
// sequence numbers they have used, so the order of requests within a test matters, and a number
// can be spent by an earlier step. Tests start their own servers and share no state.
constexpr const char* kAppHost = "app.norvane.example";

// A sound message text, sealed by the codec: a reply body without its
// terminating byte has the same form as a request's text.
std::string Sealed(uint32_t type, uint32_t user, uint32_t sequence, const std::string& payload) {
  // ReplyBody takes user, sequence, type, while Sealed takes type, user, sequence. All are
  // uint32_t, so a mix-up would compile silently.
  std::string text = testsupport::ReplyBody(user, sequence, type, payload);
  text.pop_back();
  return text;
}

// A text of arbitrary header fields, for damaged messages: the six fields,
// the payload, zero bytes to a multiple of 3 and `extraGroups` more groups of
// three zero bytes, scrambled and encoded.
std::string Forged(const std::array<uint32_t, 6>& fields, const std::string& payload,
                   std::size_t extraGroups = 0) {
  // Callers give the fields as checksum, payload length, user id, sequence number, request type
  // and a last field that is 1 throughout these tests. Nothing here checks them against the
  // payload.
  std::string plain;
  for (uint32_t field : fields) plain += testsupport::LittleEndianBytes(field);
  plain += payload;
  // Six fields take 24 bytes, so a payload of 7 makes 31 and needs 2 zero bytes to reach 33; with
  // two extra groups it is 39. The outer "% 3" keeps a length that already fits, such as 24, from
  // gaining a group.
  plain.append((3 - plain.size() % 3) % 3 + 3 * extraGroups, '\0');
  std::vector<unsigned char> bytes(plain.begin(), plain.end());
  const auto size = static_cast<uint32_t>(bytes.size());
  // Scrambling works in place, with the same buffer as source and destination, and must come
  // before encoding.
  velmo::ScrambleBytes(bytes.data(), size, bytes.data(), size);
  // Every 3 bytes become 4 characters, so 33 bytes give 44. The division is exact only because of
  // the padding above.
  std::string text(size / 3 * 4, '\0');
  velmo::Encode6(bytes.data(), size, text.data(), static_cast<uint32_t>(text.size()));
  return text;
}

uint32_t ChecksumOf(const std::string& payload) {
  uint32_t checksum = 0;
  velmo::ComputeChecksum(payload.data(), static_cast<uint32_t>(payload.size()), &checksum);
  return checksum;
}

// When nothing could be decoded, the header stays zero and the payload empty, so tests of such
// replies look at status and body. The body keeps its terminating zero byte.
struct Answer {
  int status = 0;
  bool decoded = false;
  velmo::MessageHeader header{};
  std::string payload;
  std::string body;
};

// The text goes into the query without any escaping, which lets tests send characters that no
// encoder would produce.
Answer Ask(const DevServerProcess& server, const std::string& text, bool absoluteForm = false) {
  const std::string path = std::string("/dezuruvuvadeda.dll?") + text;
  const std::string target = absoluteForm ? std::string("http://") + kAppHost + path : path;
  const testsupport::RawHttpReply reply =
      testsupport::RawHttpExchange(server.port(), testsupport::GetRequest(target, kAppHost));
  EXPECT_TRUE(reply.answered) << target.substr(0, 80);
  Answer answer;
  answer.status = reply.status;
  answer.body = reply.body;
  // Fewer than two bytes cannot hold a message and its terminating zero. Leaving here also keeps
  // back() from being called on an empty string.
  if (reply.body.size() < 2) return answer;
  EXPECT_EQ(reply.body.back(), '\0') << "a reply body ends in one zero byte";
  // The decoder's buffer belongs to this function and is released below. Starting from null makes
  // that release harmless when no buffer was handed over.
  unsigned char* payload = nullptr;
  uint32_t length = 0;
  answer.decoded = velmo::DecodeMessage(reply.body.data(),
                                        static_cast<uint32_t>(reply.body.size() - 1),
                                        &answer.header, &payload, &length) == 1;
  // The payload is copied by length, so it may contain zero bytes, and it must be copied before
  // the buffer is released.
  if (answer.decoded) answer.payload.assign(reinterpret_cast<char*>(payload), length);
  ::operator delete(payload);
  return answer;
}

// Reads the id as little-endian, from the highest byte down: 2C 01 00 00 gives 300. The payload
// must hold at least four bytes, which callers check first.
uint32_t UserIdOf(const Answer& answer) {
  uint32_t id = 0;
  for (int i = 3; i >= 0; --i) id = (id << 8) | static_cast<unsigned char>(answer.payload[i]);
  return id;
}

// Registers a new user whose sequence numbers start at `sequence`.
uint32_t Register(const DevServerProcess& server, uint32_t sequence = 1) {
  const Answer answer = Ask(server, Sealed(REQ_REGISTRATION, 0, sequence, "setup"));
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.payload.size(), 4u);
  // Returns 0 if the reply has the wrong size, a value the tests treat as no valid user id.
  return answer.payload.size() == 4 ? UserIdOf(answer) : 0;
}

// The code travels as four little-endian bytes in two's complement, so -2 is FE FF FF FF. The
// ASSERT leaves only this function; a caller's loop goes on with its next case.
void ExpectServerCode(const Answer& answer, int32_t code, uint32_t sequence, uint32_t type,
                      const std::string& what) {
  EXPECT_EQ(answer.status, 400) << what;
  ASSERT_TRUE(answer.decoded) << what;
  EXPECT_EQ(answer.payload, testsupport::LittleEndianBytes(static_cast<uint32_t>(code))) << what;
  EXPECT_EQ(answer.header.sequence, sequence) << what;
  EXPECT_EQ(answer.header.requestType, type) << what;
}

TEST(DevServer, ServesTheThreeRequestsInBothTargetForms) {
  DevServerProcess server({"--servers", "eu.app.example,us.app.example"});
  // Each form registers its own user, so the second pass may use the same sequence numbers again.
  for (bool absolute : {false, true}) {
    const Answer registered = Ask(server, Sealed(REQ_REGISTRATION, 0, 1, "setup"), absolute);
    ASSERT_EQ(registered.status, 200);
    ASSERT_TRUE(registered.decoded);
    ASSERT_EQ(registered.payload.size(), 4u);
    const uint32_t user = UserIdOf(registered);
    EXPECT_NE(user, 0u);
    EXPECT_EQ(registered.header.sequence, 1u);
    EXPECT_EQ(registered.header.requestType, REQ_REGISTRATION);

    for (uint32_t sequence : {2u, 3u}) {
      const Answer stats = Ask(server, Sealed(REQ_STATISTICS, user, sequence, "opened=3"), absolute);
      EXPECT_EQ(stats.status, 200);
      // The reply counts the statistics accepted for this user, not the sequence number: 2 gives
      // "OK 1" and 3 gives "OK 2".
      EXPECT_EQ(stats.payload, "OK " + std::to_string(sequence - 1));
      EXPECT_EQ(stats.header.userId, user);
      EXPECT_EQ(stats.header.sequence, sequence);
      EXPECT_EQ(stats.header.requestType, REQ_STATISTICS);
    }
    // Number 4 is used first without a user and then with one. Both are served, so a request for
    // user 0 does not spend a number of the registered user.
    for (uint32_t guessUser : {0u, user}) {
      const Answer guess = Ask(server, Sealed(REQ_GUESS_SERVERS, guessUser, 4, "where"), absolute);
      EXPECT_EQ(guess.status, 200);
      EXPECT_EQ(guess.payload, "eu.app.example,us.app.example");
    }
  }
  const std::string log = server.AccessLog();
  EXPECT_NE(log.find("\"GET http://app.norvane.example/dezuruvuvadeda.dll?"), std::string::npos);
  EXPECT_NE(log.find("statistics user="), std::string::npos) << log;
}

TEST(DevServer, EveryServerCodeEchoesTheRequest) {
  DevServerProcess server;
  const uint32_t user = Register(server, 1);
  // Moves the user's highest number from 1 to 2000, so that 2000 counts as seen and 2000 - 1024 =
  // 976 as too old, although 976 was never sent.
  ASSERT_EQ(Ask(server, Sealed(REQ_STATISTICS, user, 2000, "x")).status, 200);
  const std::string p = "payload";
  struct Case {
    const char* what;
    std::string text;
    int32_t code;
    uint32_t sequence, type;
  };
  // Apart from its one defect each message is sound, so the code can only come from that defect.
  // For example, the wrong checksum goes with a true length of 7, a known user and an unused
  // number.
  const Case cases[] = {
      {"unknown user", Sealed(REQ_STATISTICS, 987654, 5, p), -2, 5, REQ_STATISTICS},
      {"statistics without a user", Sealed(REQ_STATISTICS, 0, 6, p), -2, 6, REQ_STATISTICS},
      {"guess of an unknown user", Sealed(REQ_GUESS_SERVERS, 987654, 7, p), -2, 7, REQ_GUESS_SERVERS},
      {"checksum off by one",
       Forged({ChecksumOf(p) + 1, 7, user, 2001, REQ_STATISTICS, 1}, p), -3, 2001, REQ_STATISTICS},
      {"empty payload", Forged({0, 0, user, 2004, REQ_STATISTICS, 1}, ""), -3, 2004, REQ_STATISTICS},
      {"sequence number seen before", Sealed(REQ_STATISTICS, user, 2000, p), -5, 2000, REQ_STATISTICS},
      {"sequence number older than the window", Sealed(REQ_STATISTICS, user, 2000 - 1024, p), -5,
       2000 - 1024, REQ_STATISTICS},
      {"guess with a number seen before", Sealed(REQ_GUESS_SERVERS, user, 2000, p), -5, 2000,
       REQ_GUESS_SERVERS},
      {"type 1", Sealed(1, user, 2005, p), -7, 2005, 1},
      {"type 3", Sealed(3, user, 2006, p), -7, 2006, 3},
  };
  for (const Case& c : cases) ExpectServerCode(Ask(server, c.text), c.code, c.sequence, c.type, c.what);
}

TEST(DevServer, SequenceNumbersMayArriveOutOfOrderButOnlyOnce) {
  DevServerProcess server;
  // Registration itself spends number 10, which is why 10 is refused below.
  const uint32_t user = Register(server, 10);
  struct Step {
    uint32_t sequence;
    int status;
  };
  // The steps build on each other: 15 and 11 are accepted after 20 because they are new, while the
  // second 15 and the second 20 are refused. Reordering them changes the expected statuses.
  const Step steps[] = {{20, 200}, {15, 200}, {11, 200}, {15, 400}, {10, 400}, {21, 200}, {20, 400}};
  for (const Step& step : steps) {
    EXPECT_EQ(Ask(server, Sealed(REQ_STATISTICS, user, step.sequence, "s")).status, step.status)
        << "sequence " << step.sequence;
  }
}

TEST(DevServer, UndecodableTextsGetAnEmpty400) {
  DevServerProcess server;
  std::string foreign = Sealed(REQ_REGISTRATION, 0, 1, "setup");
  foreign[5] = '.';
  const std::string sound = Sealed(REQ_REGISTRATION, 0, 2, "setup");
  const std::string p = "payload";
  // These replies have no body at all, unlike server codes, which come back as a decodable
  // message. In the first case the payload of 7 is padded to 9 bytes, so a claimed length of 10
  // exceeds even the padding. The percent escapes replace exactly 12 characters, which keeps the
  // length a multiple of 4.
  const std::string cases[] = {
      Forged({ChecksumOf(p), 10, 0, 3, REQ_REGISTRATION, 1}, p),  // payload length beyond the text
      "",
      "abc",
      sound.substr(0, 28),  // shorter than a header
      sound + "D",          // not a multiple of 4
      foreign,              // a character outside the alphabet
      sound.substr(0, 20) + "%41%42%43%44" + sound.substr(32),
      "a=b&c=d",
  };
  for (const std::string& text : cases) {
    const Answer answer = Ask(server, text);
    EXPECT_EQ(answer.status, 400) << text;
    EXPECT_TRUE(answer.body.empty()) << text;
  }
  // The undamaged text is accepted, so the refusals above come from the damage and not from the
  // message it was made from.
  EXPECT_EQ(Ask(server, sound).status, 200);
  // Bytes after the payload are padding, however many, as the client reads them.
  EXPECT_EQ(Ask(server, Forged({ChecksumOf(p), 7, 0, 4, REQ_REGISTRATION, 1}, p, 2)).status, 200);
}

TEST(DevServer, HostileInputGetsA400OrAClosedConnectionAndServingGoesOn) {
  DevServerProcess server;
  const std::string target = "/dezuruvuvadeda.dll?" + std::string(200 * 1024, 'D');
  // Strings with embedded zero bytes are built with an explicit length, 11 and 10 here; without it
  // they would end at the first zero.
  const std::string cases[] = {
      testsupport::GetRequest(target, kAppHost),
      "GET /dezuruvuvadeda.dll?x HTTP/1.1\r\nHost: a\r\nX-Long: " + std::string(100 * 1024, 'a') +
          "\r\n\r\n",
      std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11) + std::string(500, '\x7f'),
      std::string("GET /\0\r\n\r\n", 10),
      "HELLO\r\n\r\n",
      "GET /dezuruvuvadeda.dll?a?b HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n",
      testsupport::GetRequest("ftp://app.norvane.example/dezuruvuvadeda.dll?x"),
      testsupport::GetRequest("http:///dezuruvuvadeda.dll?x"),
      testsupport::GetRequest("http://"),
      "GET /dezuruvuvadeda.dll HTTP/1.1\r\nHost: a\r\nContent-Length: -5\r\n\r\n",
  };
  uint32_t sequence = 1;
  for (const std::string& request : cases) {
    const testsupport::RawHttpReply reply = testsupport::RawHttpExchange(server.port(), request);
    // A connection closed without an answer is also accepted, so the status is checked only when
    // there is one. The registration that follows shows that the server still runs.
    if (reply.answered) {
      EXPECT_EQ(reply.status, 400) << request.substr(0, 60);
    }
    EXPECT_EQ(Ask(server, Sealed(REQ_REGISTRATION, 0, sequence++, "again")).status, 200)
        << "after " << request.substr(0, 60);
  }
  // The unsigned type matters: as signed char, bytes from 0x80 up would be negative.
  for (unsigned char c : server.AccessLog()) {
    ASSERT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << "unescaped byte in the access log";
  }
  EXPECT_EQ(server.Stop(SIGTERM), 0);
}

TEST(DevServer, AnswersBusyBeyondTheRequestLimit) {
  DevServerProcess server({"--max-rps", "1"});
  ASSERT_EQ(Ask(server, Sealed(REQ_REGISTRATION, 0, 1, "setup")).status, 200);
  // One request per second: of five more sent at once, at least four are
  // refused whatever the machine's speed.
  int busy = 0;
  for (uint32_t sequence = 2; sequence <= 6; ++sequence) {
    const Answer answer = Ask(server, Sealed(REQ_GUESS_SERVERS, 0, sequence, "where"));
    if (answer.status == 400) {
      // Even a busy reply echoes the sequence number and type, so the request has been decoded
      // before it is refused.
      ExpectServerCode(answer, -6, sequence, REQ_GUESS_SERVERS, "busy");
      ++busy;
    }
  }
  EXPECT_GE(busy, 4);
}

TEST(DevServer, UserIdsAreNeverReusedAcrossRestarts) {
  // Declared before the servers so that it is destroyed after them and the database folder
  // outlives both.
  testsupport::TempProfile folder;
  const std::string db = folder.root() + "/app.db";
  uint32_t first = 0, second = 0;
  {
    DevServerProcess server({"--db", db});
    first = Register(server);
    second = Register(server);
    ASSERT_EQ(Ask(server, Sealed(REQ_STATISTICS, first, 5, "before")).status, 200);
  }
  DevServerProcess server({"--db", db});
  const uint32_t third = Register(server);
  EXPECT_NE(first, 0u);
  EXPECT_GT(second, first);
  EXPECT_GT(third, second);
  // Number 5 was spent before the restart, so the refusal shows that used numbers are kept in the
  // database along with the ids.
  EXPECT_EQ(Ask(server, Sealed(REQ_STATISTICS, first, 5, "replayed")).status, 400);
  const Answer after = Ask(server, Sealed(REQ_STATISTICS, first, 6, "after"));
  EXPECT_EQ(after.status, 200);
  // The count continues across the restart: "before" was the first and "after" is the second,
  // while the refused replay is not counted.
  EXPECT_EQ(after.payload, "OK 2");
}

TEST(DevServer, OptionsAndSignals) {
  const std::string program = testsupport::BinDir() + "/velmo-devserver";
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* message;
  };
  const Case cases[] = {
      {{"--listen", "localhost"}, 2, "--listen expects ADDR:PORT"},
      {{"--listen", "127.0.0.1:70000"}, 2, "--listen expects ADDR:PORT"},
      {{"--max-rps", "-1"}, 2, "--max-rps expects"},
      {{"--servers", "a,,b"}, 2, "--servers expects"},
      {{"--db"}, 2, "--db needs a value"},
      {{"--bogus"}, 2, "unknown option"},
      {{"--db", "/nonexistent-folder/x.db"}, 1, "cannot open database"},
      {{"--port-file"}, 2, "--port-file needs a value"},
      {{"--port-file", ""}, 2, "--port-file needs a file name"},
      {{"--port-file", "/nonexistent-folder/addr"}, 1, "cannot create a file beside"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const testsupport::ProcessResult r = testsupport::RunProcess(argv);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  const testsupport::ProcessResult help = testsupport::RunProcess({program, "--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("--max-rps"), std::string::npos);

  DevServerProcess server({"--listen", "127.0.0.1:0"});
  EXPECT_EQ(server.address().rfind("127.0.0.1:", 0), 0u) << server.address();
  const testsupport::ProcessResult taken = testsupport::RunProcess({program, "--listen", server.address()});
  EXPECT_EQ(taken.exitCode, 1);
  EXPECT_NE(taken.err.find("cannot listen"), std::string::npos) << taken.err;
  EXPECT_EQ(server.Stop(SIGINT), 0);
  EXPECT_NE(server.AccessLog().find("stopped by SIGINT"), std::string::npos);
}

// The port file holds the address by the time the server says it listens,
// and is gone once it has stopped: a script that waits for the file never
// reads a partial address, nor one of a server that is gone.
TEST(DevServer, PortFileHoldsTheAddressWhileTheServerListens) {
  testsupport::TempProfile profile;
  const std::string portFile = profile.root() + "/addr";
  DevServerProcess server({"--listen", "127.0.0.1:0", "--port-file", portFile});
  EXPECT_EQ(testsupport::ReadFile(portFile), server.address() + "\n");
  // Nothing but the file itself: the temporary it was written to is gone.
  EXPECT_EQ(testsupport::NamesIn(profile.root()).count("addr"), 1u);
  EXPECT_EQ(server.Stop(SIGTERM), 0);
  EXPECT_EQ(testsupport::NamesIn(profile.root()).count("addr"), 0u);
}

}  // namespace
