// The HTTP transfer beside plain libcurl, against the same local scripted
// servers in one run: a 64 MiB body (throughput and peak memory), the peak
// memory of a body at the body limit, 2000 sequential 1 KiB requests, and
// the latency of 200 cancels. The servers of
// the first two run in a child process (this program with --serve), so that
// their memory and their threads do not count against either side.
#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchReport.h"
#include "bench/ReservedBody.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ProcessMemory.h"
#include "tests/support/ScriptedServer.h"
#include "velmo/VelmoBrowser.h"

namespace {

using Clock = std::chrono::steady_clock;
using testsupport::Script;
using testsupport::ScriptedServer;
using velmobench::Format;

constexpr size_t kBigBody = 64u << 20;
constexpr int kBigRounds = 5;
// A body of unknown length at the body limit; not a power of two, as the
// buffer's growth would reach one exactly.
constexpr size_t kLimitBody = 192u << 20;
constexpr size_t kSmallBody = 1024;
constexpr int kSmallRequests = 2000;
constexpr int kCancels = 200;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double Percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(fraction * values.size()))];
}

struct Run {
  double seconds = 0;
  size_t peakGrowth = 0;  // bytes above the resident size before the run
  bool ok = false;
};

template <typename Transfer>
Run Measure(Transfer transfer) {
  Run run;
  const size_t before = testsupport::ResidentBytes();
  testsupport::ResetPeakResident();
  const Clock::time_point start = Clock::now();
  run.ok = transfer();
  run.seconds = Seconds(Clock::now() - start);
  run.peakGrowth = testsupport::PeakResidentBytes() - before;
  return run;
}

bool LibraryGet(const char* input, size_t expected) {
  unsigned char* body = nullptr;
  uint32_t length = 0;
  uint32_t status = 0;
  const int32_t result = VelmoBrowserGetFileFromNet(input, &body, &length, &status);
  ::operator delete(body);
  return result == 0 && status == 200 && length == expected;
}

size_t AppendToString(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// The baseline: a fresh easy handle and a GET into a growing buffer.
bool CurlEasyGet(const char* url, size_t expected) {
  std::string body;
  CURL* easy = curl_easy_init();
  curl_easy_setopt(easy, CURLOPT_URL, url);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &AppendToString);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
  const CURLcode result = curl_easy_perform(easy);
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(easy);
  return result == CURLE_OK && status == 200 && body.size() == expected;
}

using velmobench::CurlReservedGet;

// The library against the fair baseline, and against the naive one (the
// default receive buffer, appending without a reserve) as a second row.
void BigBody(const std::string& proxy) {
  setenv("http_proxy", proxy.c_str(), 1);
  std::vector<double> ours, fair, naive, fairRatios;
  size_t ourPeak = 0, fairPeak = 0, naivePeak = 0;
  for (int round = 0; round < kBigRounds; ++round) {
    const Run reserved = Measure([] { return CurlReservedGet("http://bench.test/big", kBigBody); });
    const Run library = Measure([] { return LibraryGet("bench.test/big", kBigBody); });
    const Run appended = Measure([] { return CurlEasyGet("http://bench.test/big", kBigBody); });
    if (!reserved.ok || !library.ok || !appended.ok) {
      std::fprintf(stderr, "64 MiB transfer failed\n");
      std::exit(1);
    }
    fair.push_back(reserved.seconds);
    ours.push_back(library.seconds);
    naive.push_back(appended.seconds);
    fairRatios.push_back(reserved.seconds / library.seconds);
    fairPeak = std::max(fairPeak, reserved.peakGrowth);
    ourPeak = std::max(ourPeak, library.peakGrowth);
    naivePeak = std::max(naivePeak, appended.peakGrowth);
  }
  const double mib = static_cast<double>(kBigBody) / (1 << 20);
  const double ourRate = mib / Median(ours), fairRate = mib / Median(fair),
               naiveRate = mib / Median(naive);
  const auto [low, high] = std::minmax_element(fairRatios.begin(), fairRatios.end());
  auto inMiB = [](size_t bytes) { return static_cast<double>(bytes) / (1 << 20); };
  std::printf("64 MiB body, median of %d\n", kBigRounds);
  std::printf("  VelmoBrowserGetFileFromNet            %8.0f MiB/s  peak +%6.1f MiB\n", ourRate,
              inMiB(ourPeak));
  std::printf("  curl, reserved, 512 KiB buffer (fair) %8.0f MiB/s  peak +%6.1f MiB\n", fairRate,
              inMiB(fairPeak));
  std::printf("  curl, naive append                    %8.0f MiB/s  peak +%6.1f MiB\n", naiveRate,
              inMiB(naivePeak));
  std::printf("  throughput ratio to fair %.2f (rounds %.2f to %.2f; goal >= 1.00), to naive %.2f;"
              " peak / body %.2f (goal <= 1.10)\n",
              ourRate / fairRate, *low, *high, ourRate / naiveRate,
              static_cast<double>(ourPeak) / kBigBody);
  velmobench::ReportFigure("64 MiB body, throughput", Format("%.0f MiB/s", ourRate),
                           Format("curl reserved, 512 KiB buffer %.0f MiB/s", fairRate),
                           ourRate / fairRate, "ours / baseline >= 1.00");
  velmobench::ReportFigure("64 MiB body, throughput against a naive append",
                           Format("%.0f MiB/s", ourRate), Format("curl naive %.0f MiB/s", naiveRate),
                           ourRate / naiveRate, "(for reference)");
  velmobench::ReportFigure("64 MiB body, peak memory growth", Format("%.1f MiB", inMiB(ourPeak)),
                           Format("body 64 MiB (fair curl: %.1f MiB)", inMiB(fairPeak)),
                           static_cast<double>(ourPeak) / kBigBody, "peak / body <= 1.10");
}

// A close-delimited body exactly at VELMO_MAX_BODY_BYTES: the buffer grows
// as the bytes come, and its peak must stay near the limit. The peak also
// holds what glibc keeps of the smaller buffers freed on the way (those
// below its 32 MiB mmap threshold, at most about 32 MiB), for reuse.
void BodyAtTheLimit(const std::string& proxy) {
  setenv("http_proxy", proxy.c_str(), 1);
  setenv("VELMO_MAX_BODY_BYTES", std::to_string(kLimitBody).c_str(), 1);
  size_t peak = 0;
  for (int round = 0; round < kBigRounds; ++round) {
    const Run run = Measure([] { return LibraryGet("bench.test/limit", kLimitBody); });
    if (!run.ok) {
      std::fprintf(stderr, "transfer at the body limit failed\n");
      std::exit(1);
    }
    peak = std::max(peak, run.peakGrowth);
  }
  unsetenv("VELMO_MAX_BODY_BYTES");
  const double ratio = static_cast<double>(peak) / kLimitBody;
  std::printf("192 MiB body of unknown length at a 192 MiB body limit, worst of %d\n", kBigRounds);
  std::printf("  peak +%.1f MiB, peak / limit %.2f (goal <= 1.25)\n",
              static_cast<double>(peak) / (1 << 20), ratio);
  velmobench::ReportFigure("192 MiB body at the body limit, peak memory growth",
                           Format("%.1f MiB", static_cast<double>(peak) / (1 << 20)), "limit 192 MiB",
                           ratio, "peak / limit <= 1.25");
}

void SmallBodies(const std::string& proxy) {
  setenv("http_proxy", proxy.c_str(), 1);
  std::vector<double> ours, theirs;
  // Alternating one by one, each side first in turn, so that changes in the
  // machine's load and the order itself hit both alike.
  for (int i = 0; i < kSmallRequests; ++i) {
    for (int side = 0; side < 2; ++side) {
      const bool library = (side == 0) == (i % 2 == 0);
      const Clock::time_point start = Clock::now();
      const bool ok = library ? LibraryGet("bench.test/small", kSmallBody)
                              : CurlEasyGet("http://bench.test/small", kSmallBody);
      if (!ok) std::exit(1);
      (library ? ours : theirs).push_back(Seconds(Clock::now() - start) * 1e6);
    }
  }
  double ourTotal = 0, theirTotal = 0;
  for (int i = 0; i < kSmallRequests; ++i) {
    ourTotal += ours[i];
    theirTotal += theirs[i];
  }
  std::printf("1 KiB bodies, %d sequential requests each (median, mean)\n", kSmallRequests);
  std::printf("  VelmoBrowserGetFileFromNet  %7.1f %7.1f us/request\n", Median(ours),
              ourTotal / kSmallRequests);
  std::printf("  curl easy GET, fresh handle %7.1f %7.1f us/request\n", Median(theirs),
              theirTotal / kSmallRequests);
  std::printf("  time ratio %.2f median, %.2f mean (goal <= 1.05)\n", Median(ours) / Median(theirs),
              ourTotal / theirTotal);
  velmobench::ReportFigure("1 KiB body, 2000 sequential requests", Format("%.1f us/request", Median(ours)),
                           Format("curl fresh handle %.1f us", Median(theirs)), Median(ours) / Median(theirs),
                           "time ours / baseline <= 1.05");
}

// One thread runs a transfer against a stall on each signal; the main thread
// cancels it once the server has stalled and times the return.
void CancelLatency() {
  ScriptedServer server;
  setenv("http_proxy", server.Url().c_str(), 1);
  server.SetDefault(Script().Send(Script::Head(200, 100000) + std::string(1000, 'c')).Stall());
  std::mutex mutex;
  std::condition_variable changed;
  int started = 0;
  int finished = 0;
  uint32_t threadId = 0;
  Clock::time_point returned;
  bool cancelledRight = true;
  std::thread worker([&] {
    {
      std::lock_guard<std::mutex> guard(mutex);
      threadId = static_cast<uint32_t>(gettid());
    }
    for (int i = 0; i < kCancels; ++i) {
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return started > i; });
      }
      unsigned char* body = nullptr;
      uint32_t length = 0;
      uint32_t status = 0;
      const int32_t result = VelmoBrowserGetFileFromNet("bench.test/stall", &body, &length, &status);
      const Clock::time_point end = Clock::now();
      std::lock_guard<std::mutex> guard(mutex);
      returned = end;
      cancelledRight = cancelledRight && result == E_NET_EXCEPTION && status == 12017;
      ++finished;
      changed.notify_all();
    }
  });
  std::vector<double> latencies;
  for (int i = 0; i < kCancels; ++i) {
    {
      std::lock_guard<std::mutex> guard(mutex);
      ++started;
    }
    changed.notify_all();
    if (!server.WaitForStalls(static_cast<size_t>(i + 1), std::chrono::seconds(20))) std::exit(1);
    uint32_t id = 0;
    {
      std::lock_guard<std::mutex> guard(mutex);
      id = threadId;
    }
    const Clock::time_point cancel = Clock::now();
    if (VelmoBrowserCloseSession(id, nullptr) != 0) std::exit(1);
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return finished > i; });
    latencies.push_back(Seconds(returned - cancel) * 1e3);
  }
  worker.join();
  if (!cancelledRight) std::exit(1);
  std::printf("cancel latency over %d cancels of a transfer blocked in its body\n", kCancels);
  std::printf("  median %.3f ms (goal <= 2), p99 %.3f ms (goal <= 20)\n", Median(latencies),
              Percentile(latencies, 0.99));
  velmobench::ReportValue("cancel latency, median of 200 (goal <= 2 ms)", Format("%.3f ms", Median(latencies)));
  velmobench::ReportValue("cancel latency, 99th percentile (goal <= 20 ms)",
                          Format("%.3f ms", Percentile(latencies, 0.99)));
}

// --serve: the servers of the throughput measurements, until stdin closes.
int Serve() {
  ScriptedServer big;
  big.SetDefault(Script::Response(200, std::string(kBigBody, 'x')));
  ScriptedServer small;
  small.SetDefault(Script::Response(200, std::string(kSmallBody, 's')));
  ScriptedServer limit;
  limit.SetDefault(Script()
                       .Send(Script::Head(200, -1, {"Connection: close"}) + std::string(kLimitBody, 'l'))
                       .Close());
  std::printf("%s %s %s\n", big.Url().c_str(), small.Url().c_str(), limit.Url().c_str());
  std::fflush(stdout);
  char ignored[64];
  while (read(0, ignored, sizeof ignored) > 0) {
  }
  return 0;
}

// The servers of the --serve child, from the line of its three addresses.
struct ServerAddresses {
  std::string bigUrl, smallUrl, limitUrl;
};

ServerAddresses ReadAddresses(testsupport::Child& servers) {
  const std::string line = servers.ReadLine(std::chrono::seconds(60)).value_or("");
  const size_t space = line.find(' ');
  const size_t second = line.find(' ', space + 1);
  if (space == std::string::npos || second == std::string::npos) std::exit(1);
  return {line.substr(0, space), line.substr(space + 1, second - space - 1), line.substr(second + 1)};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--serve") return Serve();
  // The library speaks to port 80 only; both sides reach the servers as the proxy.
  unsetenv("no_proxy");
  unsetenv("NO_PROXY");
  curl_global_init(CURL_GLOBAL_DEFAULT);
  {
    testsupport::ChildOptions options;
    options.pipeStdin = true;
    testsupport::Child servers({"/proc/self/exe", "--serve"}, options);
    const ServerAddresses addresses = ReadAddresses(servers);
    BigBody(addresses.bigUrl);
    BodyAtTheLimit(addresses.limitUrl);
    SmallBodies(addresses.smallUrl);
    servers.CloseStdin();
    servers.Wait();
  }
  CancelLatency();
  return 0;
}
