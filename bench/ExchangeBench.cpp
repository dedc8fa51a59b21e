// Statistics exchanges per second through the library beside plain libcurl
// GETs of request addresses of the same form, against one velmo-devserver in
// one run, with 1 and with 16 threads. The exchange adds the identity reads
// and the counter write in the settings store, the codec and the reply check.
// Rounds alternate the two sides (PairedRounds, after a warm-up round of
// each); a figure is the median of the rounds' own ratios, with their min
// and max.
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchReport.h"
#include "bench/PairedRounds.h"
#include "exchange/Codec.h"
#include "exchange/LittleEndian.h"
#include "tests/support/DevServerProcess.h"
#include "tests/support/TempProfile.h"
#include "velmo/VelmoBrowser.h"

namespace {

using Clock = std::chrono::steady_clock;

// A round of either side lasts about a second: shorter ones varied by more
// than a tenth from round to round.
constexpr int kRounds = 11;
constexpr int kRequestsPerRound = 6400;  // divided among the threads
// Every request of either side opens a connection of its own, and each one
// closed leaves its local port in TIME_WAIT for a minute: within the first
// 28000 or so (the ephemeral port range), connecting gets slower as the free
// ports run out, and rounds then varied by a quarter. Requests of both sides
// before the first round fill the range, so that every round runs with it
// full.
constexpr int kFillingRequests = 32000;
const std::string kPayload = "mails=15;folders=3;bench=1";

// The baseline's requests go out under a user of their own, with sequence
// numbers far from the library's, so that both sides are served in full.
std::atomic<uint32_t> g_baselineSequence{10000000};
uint32_t g_baselineUser = 0;

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

std::string AppServerHost() {
  const char* host = std::getenv("VELMO_APP_SERVER_HOST");
  return host != nullptr && *host != '\0' ? host : "app.norvane.example";
}

bool ExchangeOnce() {
  unsigned char* reply = nullptr;
  uint32_t length = 0, status = 0;
  const int32_t result = VelmoBrowserSendUserStatistics(
      reinterpret_cast<const unsigned char*>(kPayload.data()),
      static_cast<uint32_t>(kPayload.size()), &reply, &length, &status);
  ::operator delete(reply);
  return result == 0;
}

// A request address of the same form as the library's, then one GET on a
// fresh easy handle, as each library transfer opens its own connection.
bool CurlOnce() {
  velmo::MessageHeader header{};
  header.payloadLength = static_cast<uint32_t>(kPayload.size());
  header.userId = g_baselineUser;
  header.sequence = g_baselineSequence.fetch_add(1);
  header.requestType = REQ_STATISTICS;
  header.timestamp = static_cast<int32_t>(std::time(nullptr));
  char* text = nullptr;
  uint32_t size = 0;
  if (velmo::EncodeMessage(&header, reinterpret_cast<const unsigned char*>(kPayload.data()),
                           header.payloadLength, &text, &size) != 1) {
    return false;
  }
  const std::string url = "http://" + AppServerHost() + velmo::kRequestPath + text;
  ::operator delete(text);
  CURL* easy = curl_easy_init();
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Discard);
  long status = 0;
  const bool ok = curl_easy_perform(easy) == CURLE_OK &&
                  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK &&
                  status == 200;
  curl_easy_cleanup(easy);
  return ok;
}

// The seconds that `threads` threads take for `requests` together.
double Seconds(int threads, const std::function<bool()>& once, int* failures,
               int requests = kRequestsPerRound) {
  std::atomic<int> failed{0};
  const int each = requests / threads;
  std::vector<std::thread> pool;
  const Clock::time_point start = Clock::now();
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (int i = 0; i < each; ++i) {
        if (!once()) failed.fetch_add(1);
      }
    });
  }
  for (std::thread& thread : pool) thread.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  *failures += failed.load();
  return seconds;
}

uint32_t Register() {
  const unsigned char payload[] = "bench";
  unsigned char* reply = nullptr;
  uint32_t length = 0, status = 0;
  const int32_t result = VelmoBrowserSendUserRegistration(payload, sizeof payload, &reply, &length, &status);
  uint32_t id = 0;
  if (result == 0 && length == 4) id = velmo::LoadLittleEndian(reply);
  ::operator delete(reply);
  return id;
}

}  // namespace

int main() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  testsupport::TempProfile profile;
  testsupport::DevServerProcess server;
  server.UseAsProxy();
  g_baselineUser = Register();  // the second registration's id is the library's
  if (g_baselineUser == 0 || Register() == 0) {
    std::fprintf(stderr, "registration with velmo-devserver failed\n");
    return 1;
  }

  int ourFailures = 0, theirFailures = 0;
  std::printf(
      "statistics exchanges against velmo-devserver (%s), %d requests a round, "
      "%d paired rounds: median [min, max]\n",
      server.address().c_str(), kRequestsPerRound, kRounds);
  std::printf(
      "  threads  VelmoBrowserSendUserStatistics  curl easy GET, fresh handle  ratio "
      "median [min, max]\n");
  Seconds(16, ExchangeOnce, &ourFailures, kFillingRequests / 2);
  Seconds(16, CurlOnce, &theirFailures, kFillingRequests / 2);
  for (int threads : {1, 16}) {
    const auto seconds = velmobench::PairedRounds(
        kRounds, {[&] { return Seconds(threads, ExchangeOnce, &ourFailures); },
                  [&] { return Seconds(threads, CurlOnce, &theirFailures); }});
    // Rates: ours / baseline is baseline time / our time.
    const auto ratios = velmobench::RoundRatios(seconds[1], seconds[0]);
    const double a = kRequestsPerRound / velmobench::Median(seconds[0]);
    const double b = kRequestsPerRound / velmobench::Median(seconds[1]);
    const char* goal = threads == 1 ? ">= 0.80" : ">= 0.72 in every round";
    std::printf("  %7d  %22.0f /s  %21.0f /s  %5.2f [%.2f, %.2f] (goal %s)\n", threads, a, b,
                velmobench::Median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()), goal);
    std::printf("           rounds' ratios:");
    for (const double ratio : ratios) std::printf(" %.2f", ratio);
    std::printf("\n");
    velmobench::ReportFigure("statistics exchanges, " + std::to_string(threads) + " thread(s)",
                             velmobench::Format("%.0f /s", a),
                             velmobench::Format("curl GET %.0f /s", b), ratios,
                             std::string("ours / baseline ") + goal);
  }
  curl_global_cleanup();
  if (ourFailures != 0 || theirFailures != 0) {
    std::fprintf(stderr, "failed: %d exchanges, %d curl GETs\n", ourFailures, theirFailures);
    return 1;
  }
  return 0;
}
