// Large bodies in VelmoBrowserGetFileFromNet from the C body server (a child
// process, whose memory and time do not count), against the best a libcurl
// user keeping the body in memory would write (a buffer preallocated from
// the Content-Length, advised onto huge pages): the throughput of a 64 MiB
// body, the time of 512 MiB and 1 GiB bodies with and without a
// Content-Length, and the peak memory growth of each against the body's own
// size.
#include <curl/curl.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "bench/BenchReport.h"
#include "bench/BodyServerProcess.h"
#include "bench/PairedRounds.h"
#include "bench/ReservedBody.h"
#include "tests/support/ProcessMemory.h"
#include "velmo/VelmoBrowser.h"

namespace {

using velmobench::Format;
using velmobench::Median;

constexpr int kThroughputRounds = 11;
constexpr int kPeakRounds = 5;
// A large body's time is mostly that of its fresh memory, which on a virtual
// machine that gives free memory back to its host (a balloon's free page
// reporting) varies with how long the memory lay free: 512 MiB faulted in
// 41 ms when just freed by the same process, 100 to 415 ms after 0.3 to 3 s.
// Touching as much memory just before each timed transfer did not hold it
// still (the transfer faults its pages over 100 ms and more, and the host
// takes back what is left free meanwhile); more rounds hold the median, and
// the page faults show that both sides got huge pages alike.
constexpr int kLargeRounds = 11;

// The minor page faults of this process so far: a buffer on huge pages takes
// one for each 2 MiB, one that the kernel could not give huge pages one for
// each 4 KiB, at several times the time.
long MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

std::string Input(size_t bytes, bool announced) {
  return "bench.test/" + std::to_string(bytes) + (announced ? "" : "?unannounced");
}

// One transfer of `bytes`: its time in seconds, and its peak memory growth
// over the body's size in `peak`.
double LibraryGet(size_t bytes, bool announced, double* peak, long* faults = nullptr) {
  const std::string input = Input(bytes, announced);
  const size_t before = testsupport::ResidentBytes();
  testsupport::ResetPeakResident();
  const long faultsBefore = MinorFaults();
  unsigned char* body = nullptr;
  uint32_t length = 0;
  uint32_t status = 0;
  const double seconds = velmobench::TimeOf(
      [&] {
        const int32_t result = VelmoBrowserGetFileFromNet(input.c_str(), &body, &length, &status);
        return result == 0 && status == 200 && length == bytes;
      },
      "VelmoBrowserGetFileFromNet");
  if (faults != nullptr) *faults = MinorFaults() - faultsBefore;
  if (peak != nullptr)
    *peak =
        static_cast<double>(testsupport::PeakResidentBytes() - before) / static_cast<double>(bytes);
  ::operator delete(body);
  return seconds;
}

double CurlGet(size_t bytes, long* faults = nullptr) {
  const std::string url = "http://" + Input(bytes, true);
  const long faultsBefore = MinorFaults();
  const double seconds =
      velmobench::TimeOf([&] { return velmobench::CurlReservedGet(url.c_str(), bytes); }, "curl");
  if (faults != nullptr) *faults = MinorFaults() - faultsBefore;
  return seconds;
}

void Throughput() {
  constexpr size_t kBody = 64u << 20;
  const auto seconds = velmobench::PairedRounds(
      kThroughputRounds,
      {[] { return LibraryGet(kBody, true, nullptr); }, [] { return CurlGet(kBody); }});
  const double mib = static_cast<double>(kBody) / (1 << 20);
  const auto ratios = velmobench::RoundRatios(seconds[1], seconds[0]);
  std::printf("64 MiB body with a Content-Length, %d paired rounds\n", kThroughputRounds);
  std::printf("  VelmoBrowserGetFileFromNet               %6.0f MiB/s\n", mib / Median(seconds[0]));
  std::printf("  curl, preallocated, same receive buffer  %6.0f MiB/s\n", mib / Median(seconds[1]));
  velmobench::ReportFigure("64 MiB body from the C server, throughput",
                           Format("%.0f MiB/s", mib / Median(seconds[0])),
                           Format("curl preallocated %.0f MiB/s", mib / Median(seconds[1])), ratios,
                           "ours / baseline >= 1.00");
}

// Peak memory growth of a 64 MiB body, announced and not.
void Peak64(bool announced, double goal) {
  constexpr size_t kBody = 64u << 20;
  std::vector<double> peaks;
  for (int round = 0; round < kPeakRounds; ++round) {
    double peak = 0;
    LibraryGet(kBody, announced, &peak);
    peaks.push_back(peak);
  }
  const char* name = announced ? "with a Content-Length" : "without a Content-Length";
  velmobench::ReportFigure(
      Format("64 MiB body %s, peak memory growth", name),
      Format("%.1f MiB worst", *std::max_element(peaks.begin(), peaks.end()) * 64), "body 64 MiB",
      peaks, Format("peak / body <= %.2f in every round", goal));
}

// A body past the old 256 MiB preallocation cap, with and without a
// Content-Length, against curl into a preallocated buffer.
void LargeBody(size_t bytes) {
  std::vector<double> peakAnnounced, peakUnannounced;
  std::vector<double> faults[3];
  // One round of the library's side: its time, with its peak and faults kept.
  const auto library = [&](bool announced, std::vector<double>* peaks,
                           std::vector<double>* faultCounts) {
    return [&, announced, peaks, faultCounts] {
      double peak = 0;
      long count = 0;
      const double s = LibraryGet(bytes, announced, &peak, &count);
      peaks->push_back(peak);
      faultCounts->push_back(static_cast<double>(count));
      return s;
    };
  };
  const auto seconds =
      velmobench::PairedRounds(kLargeRounds, {library(true, &peakAnnounced, &faults[0]),
                                              library(false, &peakUnannounced, &faults[1]), [&] {
                                                long count = 0;
                                                const double s = CurlGet(bytes, &count);
                                                faults[2].push_back(static_cast<double>(count));
                                                return s;
                                              }});
  const double mib = static_cast<double>(bytes) / (1 << 20);
  const char* names[] = {"with a Content-Length", "without a Content-Length", "curl, preallocated"};
  std::printf("%.0f MiB body, %d paired rounds: ms median [min, max], minor faults median\n", mib,
              kLargeRounds);
  for (int side = 0; side < 3; ++side) {
    // The warm-up run's faults are left out, as its time is.
    const std::vector<double> counted(faults[side].begin() + 1, faults[side].end());
    std::printf("  %-26s %7.1f [%7.1f, %7.1f]  %8.0f\n", names[side], Median(seconds[side]) * 1e3,
                *std::min_element(seconds[side].begin(), seconds[side].end()) * 1e3,
                *std::max_element(seconds[side].begin(), seconds[side].end()) * 1e3,
                Median(counted));
  }
  const std::string curl = Format("curl preallocated %.1f ms", Median(seconds[2]) * 1e3);
  velmobench::ReportFigure(Format("%.0f MiB body with a Content-Length, time", mib),
                           Format("%.1f ms", Median(seconds[0]) * 1e3), curl,
                           velmobench::RoundRatios(seconds[0], seconds[2]),
                           "ours / baseline <= 1.15");
  velmobench::ReportFigure(Format("%.0f MiB body without a Content-Length, time", mib),
                           Format("%.1f ms", Median(seconds[1]) * 1e3), curl,
                           velmobench::RoundRatios(seconds[1], seconds[2]),
                           "ours / baseline <= 1.15");
  velmobench::ReportFigure(
      Format("%.0f MiB body with a Content-Length, peak memory growth", mib),
      Format("%.1f MiB worst", *std::max_element(peakAnnounced.begin(), peakAnnounced.end()) * mib),
      Format("body %.0f MiB", mib), peakAnnounced, "peak / body <= 1.10 in every round");
  velmobench::ReportFigure(
      Format("%.0f MiB body without a Content-Length, peak memory growth", mib),
      Format("%.1f MiB worst",
             *std::max_element(peakUnannounced.begin(), peakUnannounced.end()) * mib),
      Format("body %.0f MiB", mib), peakUnannounced, "peak / body <= 1.25 in every round");
}

}  // namespace

int main() {
  velmobench::BodyServerProcess server;
  server.ServeAsProxy();
  curl_global_init(CURL_GLOBAL_DEFAULT);
  Throughput();
  Peak64(true, 1.10);
  Peak64(false, 1.25);
  LargeBody(512u << 20);
  LargeBody(1u << 30);
  return 0;
}
