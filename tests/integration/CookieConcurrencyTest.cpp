// Transfers on several threads at once share the process jar: every answer
// sets the same two cookies, one stored and one for the session, on the host
// that asked. Each thread's site must send back exactly its own two, in the
// order they were set, and the store ends with one stored cookie per site.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/RawHttpClient.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempProfile.h"
#include "tests/support/TransferFixture.h"

namespace {

using testsupport::Script;

TEST(CookieConcurrency, ThreadsSharingTheJarEachGetTheirOwnSitesCookies) {
  testsupport::TempProfile profile;
  testsupport::ScriptedServer server;
  transfertest::ScopedEnvironment env;
  transfertest::UseAsProxy(env, server);
  server.SetDefault(
      Script::Response(200, "ok", {"Set-Cookie: kept=1; Max-Age=600", "Set-Cookie: sess=2"}));
  constexpr int kThreads = 8;
  constexpr int kRounds = 25;
  std::vector<std::vector<std::string>> mismatches(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &mismatches] {
      const std::string host = "t" + std::to_string(t) + ".site.test";
      for (int round = 0; round < kRounds; ++round) {
        const std::string path = "/" + std::to_string(round);
        const transfertest::Fetched fetched = transfertest::Fetch(host + path);
        if (fetched.result != 0) {
          mismatches[t].push_back(host + path + ": result " + std::to_string(fetched.result));
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_TRUE(mismatches[t].empty()) << mismatches[t].front();

  // The request heads name their host; every one after a site's first
  // carries its two cookies and nothing else.
  std::vector<int> seen(kThreads, 0);
  for (const std::string& head : server.Requests()) {
    const std::size_t at = head.find("GET http://t");
    ASSERT_NE(at, std::string::npos) << head;
    const int t = std::stoi(head.substr(at + 12));
    ASSERT_TRUE(t >= 0 && t < kThreads) << head;
    const std::string cookies = testsupport::HeaderOf(head, "Cookie");
    EXPECT_EQ(cookies, seen[t]++ == 0 ? "(none)" : "kept=1; sess=2") << head;
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(seen[t], kRounds) << t;

  const auto listed = testsupport::RunProcess({testsupport::BinDir() + "/cookie_tool", "names"});
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  std::string stored;
  for (int t = 0; t < kThreads; ++t) stored += "kept\n";
  EXPECT_EQ(listed.out, stored);
}

}  // namespace
