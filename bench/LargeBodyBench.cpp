// A 64 MiB body in VelmoBrowserGetFileFromNet from the C body server (a
// child process, whose memory and time do not count): its throughput against
// the best a libcurl user keeping the body in memory would write, and its
// peak memory growth, announced by a Content-Length and not, against the
// body's own size.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "bench/BenchReport.h"
#include "bench/BodyServerProcess.h"
#include "bench/ReservedBody.h"
#include "tests/support/ProcessMemory.h"
#include "velmo/VelmoBrowser.h"

namespace {

using Clock = std::chrono::steady_clock;
using velmobench::Format;

constexpr size_t kBody = 64u << 20;
constexpr int kRounds = 5;
constexpr int kThroughputRounds = 9;

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

bool LibraryGet(const std::string& input) {
  unsigned char* body = nullptr;
  uint32_t length = 0;
  uint32_t status = 0;
  const int32_t result = VelmoBrowserGetFileFromNet(input.c_str(), &body, &length, &status);
  ::operator delete(body);
  return result == 0 && status == 200 && length == kBody;
}

using velmobench::CurlReservedGet;

// Alternating one by one, each side first in turn.
void Throughput(const std::string& input) {
  std::vector<double> ours, theirs, ratios;
  for (int round = 0; round < kThroughputRounds; ++round) {
    double mine = 0, curl = 0;
    for (int side = 0; side < 2; ++side) {
      const bool library = (side == 0) == (round % 2 == 0);
      const Clock::time_point start = Clock::now();
      const bool ok = library ? LibraryGet(input) : CurlReservedGet(("http://" + input).c_str(), kBody);
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      if (!ok) {
        std::fprintf(stderr, "64 MiB transfer failed\n");
        std::exit(1);
      }
      (library ? mine : curl) = seconds;
    }
    ours.push_back(mine);
    theirs.push_back(curl);
    ratios.push_back(curl / mine);
  }
  const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
  const double mib = static_cast<double>(kBody) / (1 << 20);
  std::printf("64 MiB body with a Content-Length, median of %d\n", kThroughputRounds);
  std::printf("  VelmoBrowserGetFileFromNet               %6.0f MiB/s\n", mib / Median(ours));
  std::printf("  curl, reserved, same receive buffer      %6.0f MiB/s\n", mib / Median(theirs));
  std::printf("  throughput ratio %.2f (rounds %.2f to %.2f; goal >= 1.00)\n", Median(ratios), *low,
              *high);
  velmobench::ReportFigure("64 MiB body from the C server, throughput",
                           Format("%.0f MiB/s", mib / Median(ours)),
                           Format("curl reserved, 512 KiB buffer %.0f MiB/s", mib / Median(theirs)),
                           Median(ratios), "ours / baseline >= 1.00");
}

void Measure(const char* name, const std::string& input, double goal) {
  std::vector<double> peaks, rates;
  for (int round = 0; round < kRounds; ++round) {
    const size_t before = testsupport::ResidentBytes();
    testsupport::ResetPeakResident();
    const Clock::time_point start = Clock::now();
    unsigned char* body = nullptr;
    uint32_t length = 0;
    uint32_t status = 0;
    const int32_t result = VelmoBrowserGetFileFromNet(input.c_str(), &body, &length, &status);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const size_t peak = testsupport::PeakResidentBytes() - before;
    ::operator delete(body);
    if (result != 0 || status != 200 || length != kBody) {
      std::fprintf(stderr, "64 MiB transfer %s failed\n", name);
      std::exit(1);
    }
    peaks.push_back(static_cast<double>(peak) / kBody);
    rates.push_back(static_cast<double>(kBody) / (1 << 20) / seconds);
  }
  std::sort(peaks.begin(), peaks.end());
  std::sort(rates.begin(), rates.end());
  std::printf("64 MiB body %s, %d rounds\n", name, kRounds);
  std::printf("  peak growth / body %.3f to %.3f (goal <= %.2f); %.0f to %.0f MiB/s\n", peaks.front(),
              peaks.back(), goal, rates.front(), rates.back());
  velmobench::ReportFigure(Format("64 MiB body %s, peak memory growth", name),
                           Format("%.1f MiB", peaks.back() * kBody / (1 << 20)), "body 64 MiB",
                           peaks.back(), Format("worst peak / body <= %.2f", goal));
}

}  // namespace

int main() {
  velmobench::BodyServerProcess server;
  server.ServeAsProxy();
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const std::string input = "bench.test/" + std::to_string(kBody);
  Throughput(input);
  Measure("with a Content-Length", input, 1.10);
  Measure("without a Content-Length", input + "?unannounced", 1.25);
  return 0;
}
