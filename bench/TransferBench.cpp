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
#include "bench/PairedRounds.h"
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
using velmobench::Median;

constexpr size_t kBigBody = 64u << 20;
constexpr int kBigRounds = 6;
// A body of unknown length at the body limit; not a power of two, as the
// buffer's growth would reach one exactly.
constexpr size_t kLimitBody = 192u << 20;
constexpr size_t kSmallBody = 1024;
constexpr int kSmallRounds = 20;
constexpr int kSmallRequestsPerRound = 100;
constexpr int kCancels = 200;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }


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
// default receive buffer, appending without a reserve) as a second row, in
// alternating paired rounds.
void BigBody(const std::string& proxy) {
  setenv("http_proxy", proxy.c_str(), 1);
  std::vector<double> ourPeaks;
  size_t fairPeak = 0, naivePeak = 0;
  auto timed = [](Run run, const char* what) {
    if (!run.ok) {
      std::fprintf(stderr, "64 MiB transfer (%s) failed\n", what);
      std::exit(1);
    }
    return run;
  };
  const auto seconds = velmobench::PairedRounds(
      kBigRounds,
      {[&] {
         const Run run = timed(Measure([] { return LibraryGet("bench.test/big", kBigBody); }), "library");
         ourPeaks.push_back(static_cast<double>(run.peakGrowth) / kBigBody);
         return run.seconds;
       },
       [&] {
         const Run run = timed(Measure([] { return CurlReservedGet("http://bench.test/big", kBigBody); }),
                               "curl preallocated");
         fairPeak = std::max(fairPeak, run.peakGrowth);
         return run.seconds;
       },
       [&] {
         const Run run =
             timed(Measure([] { return CurlEasyGet("http://bench.test/big", kBigBody); }), "curl naive");
         naivePeak = std::max(naivePeak, run.peakGrowth);
         return run.seconds;
       }});
  const double mib = static_cast<double>(kBigBody) / (1 << 20);
  const double ourRate = mib / Median(seconds[0]), fairRate = mib / Median(seconds[1]),
               naiveRate = mib / Median(seconds[2]);
  auto inMiB = [](double bytes) { return bytes / (1 << 20); };
  const double ourPeak = *std::max_element(ourPeaks.begin(), ourPeaks.end()) * kBigBody;
  std::printf("64 MiB body from the scripted server, %d paired rounds (medians)\n", kBigRounds);
  std::printf("  VelmoBrowserGetFileFromNet            %8.0f MiB/s  peak +%6.1f MiB\n", ourRate,
              inMiB(ourPeak));
  std::printf("  curl, preallocated (fair)             %8.0f MiB/s  peak +%6.1f MiB\n", fairRate,
              inMiB(static_cast<double>(fairPeak)));
  std::printf("  curl, naive append                    %8.0f MiB/s  peak +%6.1f MiB\n", naiveRate,
              inMiB(static_cast<double>(naivePeak)));
  velmobench::ReportFigure("64 MiB body from the scripted server, throughput", Format("%.0f MiB/s", ourRate),
                           Format("curl preallocated %.0f MiB/s", fairRate),
                           velmobench::RoundRatios(seconds[1], seconds[0]), "ours / baseline >= 1.00");
  velmobench::ReportFigure("64 MiB body from the scripted server, throughput against a naive append",
                           Format("%.0f MiB/s", ourRate), Format("curl naive %.0f MiB/s", naiveRate),
                           velmobench::RoundRatios(seconds[2], seconds[0]), "(for reference)");
  velmobench::ReportFigure("64 MiB body from the scripted server, peak memory growth",
                           Format("%.1f MiB worst", inMiB(ourPeak)),
                           Format("body 64 MiB (fair curl: %.1f MiB)", inMiB(static_cast<double>(fairPeak))),
                           ourPeaks, "peak / body <= 1.10 in every round");
}

// A close-delimited body exactly at VELMO_MAX_BODY_BYTES: the buffer grows
// as the bytes come, and its peak must stay near the limit. The peak also
// holds what glibc keeps of the smaller buffers freed on the way (those
// below its 32 MiB mmap threshold, at most about 32 MiB), for reuse.
void BodyAtTheLimit(const std::string& proxy) {
  setenv("http_proxy", proxy.c_str(), 1);
  setenv("VELMO_MAX_BODY_BYTES", std::to_string(kLimitBody).c_str(), 1);
  std::vector<double> peaks;
  for (int round = 0; round < kBigRounds; ++round) {
    const Run run = Measure([] { return LibraryGet("bench.test/limit", kLimitBody); });
    if (!run.ok) {
      std::fprintf(stderr, "transfer at the body limit failed\n");
      std::exit(1);
    }
    peaks.push_back(static_cast<double>(run.peakGrowth) / kLimitBody);
  }
  unsetenv("VELMO_MAX_BODY_BYTES");
  const double worst = *std::max_element(peaks.begin(), peaks.end());
  std::printf("192 MiB body of unknown length at a 192 MiB body limit, %d rounds\n", kBigRounds);
  std::printf("  worst peak +%.1f MiB, peak / limit %.2f (goal <= 1.25)\n", worst * 192, worst);
  velmobench::ReportFigure("192 MiB body at the body limit, peak memory growth",
                           Format("%.1f MiB worst", worst * 192), "limit 192 MiB", peaks,
                           "peak / limit <= 1.25 in every round");
}

// Rounds of sequential requests, alternating sides round by round; the
// figure is the median of the rounds' time ratios.
void SmallBodies(const std::string& proxy) {
  setenv("http_proxy", proxy.c_str(), 1);
  auto requests = [](bool library) {
    return velmobench::TimeOf(
        [library] {
          for (int i = 0; i < kSmallRequestsPerRound; ++i) {
            const bool ok = library ? LibraryGet("bench.test/small", kSmallBody)
                                    : CurlEasyGet("http://bench.test/small", kSmallBody);
            if (!ok) return false;
          }
          return true;
        },
        library ? "1 KiB transfer" : "1 KiB curl transfer");
  };
  const auto seconds =
      velmobench::PairedRounds(kSmallRounds, {[&] { return requests(true); }, [&] { return requests(false); }});
  const auto ratios = velmobench::RoundRatios(seconds[0], seconds[1]);
  const double ours = Median(seconds[0]) / kSmallRequestsPerRound * 1e6;
  const double theirs = Median(seconds[1]) / kSmallRequestsPerRound * 1e6;
  std::printf("1 KiB bodies, %d rounds of %d sequential requests each side\n", kSmallRounds,
              kSmallRequestsPerRound);
  std::printf("  VelmoBrowserGetFileFromNet  %7.1f us/request (median round)\n", ours);
  std::printf("  curl easy GET, fresh handle %7.1f us/request (median round)\n", theirs);
  velmobench::ReportFigure(Format("1 KiB body, %d sequential requests", kSmallRounds * kSmallRequestsPerRound),
                           Format("%.1f us/request", ours), Format("curl fresh handle %.1f us", theirs), ratios,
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
