// `velmo get HOST/N -o /dev/null` against `curl -s -o /dev/null` for 32 MiB
// and 256 MiB bodies, as processes, wall time from spawn to exit, in
// alternating paired rounds, from the C body server on loopback, which keeps
// the connection alive as a static-file server does. Both reach it as the
// proxy, the library's way to a port other than 80.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/BenchReport.h"
#include "bench/BodyServerProcess.h"
#include "tests/support/ChildProcess.h"

namespace {

using Clock = std::chrono::steady_clock;
using velmobench::Format;
using velmobench::Median;

constexpr int kRounds = 9;

// Runs argv (searched on PATH) with stderr to /dev/null; the wall time in
// seconds, or exits when the program fails. Both programs write the body to
// /dev/null themselves, and at most a few lines to stdout, which its pipe
// holds.
double TimeProgram(const std::vector<std::string>& argv) {
  testsupport::ChildOptions quiet;
  quiet.stderrFile = "/dev/null";
  const Clock::time_point start = Clock::now();
  testsupport::Child program(argv, quiet);
  const testsupport::ExitStatus status = program.Wait();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (status.code != 0) {
    std::fprintf(stderr, "%s failed\n", argv[0].c_str());
    std::exit(1);
  }
  return seconds;
}

void Compare(const std::string& velmo, size_t bytes, double goal) {
  const std::string path = "bench.test/" + std::to_string(bytes);
  std::vector<double> ours, theirs, ratios;
  // Alternating, each side first in turn, so that the machine's load and
  // the page cache hit both alike.
  for (int round = 0; round < kRounds; ++round) {
    double mine = 0, curl = 0;
    for (int side = 0; side < 2; ++side) {
      if ((side == 0) == (round % 2 == 0)) {
        mine = TimeProgram({velmo, "get", path, "-o", "/dev/null"});
      } else {
        curl = TimeProgram({"curl", "-s", "-o", "/dev/null", "http://" + path});
      }
    }
    ours.push_back(mine);
    theirs.push_back(curl);
    ratios.push_back(mine / curl);
  }
  const double mib = static_cast<double>(bytes) / (1 << 20);
  std::printf("velmo get %.0f MiB -o /dev/null against curl -s -o /dev/null, median of %d\n", mib,
              kRounds);
  std::printf("  velmo get  %8.2f ms\n  curl       %8.2f ms\n", Median(ours) * 1e3,
              Median(theirs) * 1e3);
  velmobench::ReportFigure(Format("velmo get %.0f MiB, wall", mib), Format("%.1f ms", Median(ours) * 1e3),
                           Format("curl -o /dev/null %.1f ms", Median(theirs) * 1e3), ratios,
                           Format("ours / curl <= %.2f", goal));
}

}  // namespace

int main() {
  velmobench::BodyServerProcess server;
  server.ServeAsProxy();
  const std::string velmo = velmobench::ProgramDirectory() + "/velmo";
  Compare(velmo, 32u << 20, 1.30);
  Compare(velmo, 256u << 20, 1.15);
  return 0;
}
