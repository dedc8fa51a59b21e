// The peak memory growth of a 64 MiB body in VelmoBrowserGetFileFromNet,
// announced by a Content-Length and not, against the body's own size; and
// the throughput of each. The body comes from the C body server in a child
// process, whose memory does not count.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "bench/BenchReport.h"
#include "bench/BodyServerProcess.h"
#include "velmo/VelmoBrowser.h"

namespace {

using Clock = std::chrono::steady_clock;
using velmobench::Format;

constexpr size_t kBody = 64u << 20;
constexpr int kRounds = 5;

// A field of /proc/self/status, in bytes.
size_t StatusField(const char* name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(name, 0) == 0) return std::strtoull(line.c_str() + std::strlen(name), nullptr, 10) * 1024;
  }
  return 0;
}

// Starts a new peak at the current resident size (Linux 4.0 and later).
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void Measure(const char* name, const std::string& input, double goal) {
  std::vector<double> peaks, rates;
  for (int round = 0; round < kRounds; ++round) {
    const size_t before = StatusField("VmRSS:");
    ResetPeak();
    const Clock::time_point start = Clock::now();
    unsigned char* body = nullptr;
    uint32_t length = 0;
    uint32_t status = 0;
    const int32_t result = VelmoBrowserGetFileFromNet(input.c_str(), &body, &length, &status);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const size_t peak = StatusField("VmHWM:") - before;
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
  setenv("http_proxy", server.proxy().c_str(), 1);
  unsetenv("no_proxy");
  unsetenv("NO_PROXY");
  const std::string input = "bench.test/" + std::to_string(kBody);
  Measure("with a Content-Length", input, 1.10);
  Measure("without a Content-Length", input + "?unannounced", 1.25);
  return 0;
}
