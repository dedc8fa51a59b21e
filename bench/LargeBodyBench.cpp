// Large bodies in VelmoBrowserGetFileFromNet from the C body server (a child
// process, whose memory and time do not count), against the best a libcurl
// user keeping the body in memory would write (a buffer preallocated from
// the Content-Length, advised onto huge pages): the throughput of a 64 MiB
// body, the time of 512 MiB and 1 GiB bodies with and without a
// Content-Length, and the peak memory growth of each against the body's own
// size.
#include <curl/curl.h>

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

constexpr int kThroughputRounds = 9;
constexpr int kPeakRounds = 5;
constexpr int kLargeRounds = 7;

std::string Input(size_t bytes, bool announced) {
  return "bench.test/" + std::to_string(bytes) + (announced ? "" : "?unannounced");
}

// One transfer of `bytes`: its time in seconds, and its peak memory growth
// over the body's size in `peak`.
double LibraryGet(size_t bytes, bool announced, double* peak) {
  const std::string input = Input(bytes, announced);
  const size_t before = testsupport::ResidentBytes();
  testsupport::ResetPeakResident();
  unsigned char* body = nullptr;
  uint32_t length = 0;
  uint32_t status = 0;
  const double seconds = velmobench::TimeOf(
      [&] {
        const int32_t result = VelmoBrowserGetFileFromNet(input.c_str(), &body, &length, &status);
        return result == 0 && status == 200 && length == bytes;
      },
      "VelmoBrowserGetFileFromNet");
  if (peak != nullptr)
    *peak = static_cast<double>(testsupport::PeakResidentBytes() - before) /
            static_cast<double>(bytes);
  ::operator delete(body);
  return seconds;
}

double CurlGet(size_t bytes) {
  const std::string url = "http://" + Input(bytes, true);
  return velmobench::TimeOf([&] { return velmobench::CurlReservedGet(url.c_str(), bytes); },
                            "curl");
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
  const auto seconds =
      velmobench::PairedRounds(kLargeRounds, {[&] {
                                                double peak = 0;
                                                const double s = LibraryGet(bytes, true, &peak);
                                                peakAnnounced.push_back(peak);
                                                return s;
                                              },
                                              [&] {
                                                double peak = 0;
                                                const double s = LibraryGet(bytes, false, &peak);
                                                peakUnannounced.push_back(peak);
                                                return s;
                                              },
                                              [&] { return CurlGet(bytes); }});
  const double mib = static_cast<double>(bytes) / (1 << 20);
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
