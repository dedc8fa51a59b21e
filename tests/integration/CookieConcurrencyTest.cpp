// Transfers on several threads at once share the process jar: each thread's
// site gets a new LastAd from velmo-devserver with every response, and must
// send back exactly the one it got last, never an older one nor another
// site's.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/integration/TransferFixture.h"
#include "tests/support/DevServerProcess.h"
#include "tests/support/TempProfile.h"

namespace {

TEST(CookieConcurrency, EveryThreadsSiteGetsBackItsLatestCookie) {
  testsupport::TempProfile profile;
  testsupport::DevServerProcess server;
  server.UseAsProxy();
  constexpr int kThreads = 8;
  constexpr int kRounds = 25;
  std::vector<std::vector<std::string>> mismatches(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &mismatches] {
      const std::string host = "t" + std::to_string(t) + ".site.test";
      for (int round = 1; round <= kRounds; ++round) {
        const std::string lastAd = std::to_string(1000 * (t + 1) + round);
        const transfertest::Fetched fetched =
            transfertest::Fetch(host + "/cookies.asp?LastAd=" + lastAd);
        const std::string previous = std::to_string(1000 * (t + 1) + round - 1);
        const std::string expected =
            std::string("cookies received:") +
            (round == 1 ? " none\n" : "\n  LastAd=" + previous + "\n") +
            "cookie set: LastAd=" + lastAd + "\n";
        if (fetched.result != 0 || fetched.Text() != expected) {
          mismatches[t].push_back(host + " round " + std::to_string(round) + ": " +
                                  std::to_string(fetched.result) + " " + fetched.Text());
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_TRUE(mismatches[t].empty()) << mismatches[t].front();
}

}  // namespace
