// Speed of the codec beside its baselines, measured in the same run:
// ComputeChecksum against zlib's crc32, Encode6 and Decode6 against OpenSSL's
// Base64 blocks, and a whole message round trip. Ratios are printed at the end
// (baseline time / our time: above 1.0 means we are faster).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchReport.h"
#include "exchange/Checksum.h"
#include "exchange/Codec.h"

namespace {

// Both checksum benchmarks read this many bytes per iteration, so their times divide directly into
// a ratio.
constexpr std::size_t kMiB = 1 << 20;
// Rounds 1048576 down to 349525 groups, 1048575 bytes, so the Base64 text needs no padding and the
// decoded length equals the input length.
constexpr std::size_t kBlockBytes = kMiB / 3 * 3;  // whole 3-byte groups
// Four characters for each 3-byte group: 349525 * 4 = 1398100, with no room for a terminating
// zero.
constexpr std::size_t kBlockText = kBlockBytes / 3 * 4;

// The buffer is filled on the first call and shared by the benchmarks after that, so they must
// treat it as read-only.
const std::vector<unsigned char>& RandomBytes() {
  static const std::vector<unsigned char> bytes = [] {
    std::vector<unsigned char> b(kMiB);
    // The fixed seed gives the same bytes in every run, which keeps results comparable between
    // runs.
    std::mt19937 random(7);
    for (unsigned char& c : b) c = static_cast<unsigned char>(random());
    return b;
  }();
  return bytes;
}

void BM_ComputeChecksum(benchmark::State& state) {
  const auto& data = RandomBytes();
  uint32_t checksum = 0;
  for (auto _ : state) {
    velmo::ComputeChecksum(data.data(), kMiB, &checksum);
    // Without a use of the result the compiler could drop the work being timed.
    benchmark::DoNotOptimize(checksum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMiB));
}
BENCHMARK(BM_ComputeChecksum);

void BM_ZlibCrc32(benchmark::State& state) {
  const auto& data = RandomBytes();
  for (auto _ : state) {
    // Each iteration starts again from zlib's initial value 0 instead of continuing the previous
    // checksum.
    uLong crc = crc32(0L, data.data(), static_cast<uInt>(kMiB));
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMiB));
}
BENCHMARK(BM_ZlibCrc32);

void BM_Encode6(benchmark::State& state) {
  const auto& data = RandomBytes();
  std::vector<char> text(kBlockText);
  for (auto _ : state) {
    velmo::Encode6(data.data(), kBlockBytes, text.data(), kBlockText);
    // Makes the compiler treat the output buffer as read, so the writes to it count as needed.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlockBytes));
}
BENCHMARK(BM_Encode6);

void BM_EvpEncodeBlock(benchmark::State& state) {
  const auto& data = RandomBytes();
  std::vector<unsigned char> text(kBlockText + 1);  // EVP_EncodeBlock adds a zero
  for (auto _ : state) {
    EVP_EncodeBlock(text.data(), data.data(), static_cast<int>(kBlockBytes));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlockBytes));
}
BENCHMARK(BM_EvpEncodeBlock);

void BM_Decode6(benchmark::State& state) {
  std::vector<char> text(kBlockText);
  // Encoding happens before the timed loop, so only decoding is measured. Each decoder is fed text
  // from its own encoder.
  velmo::Encode6(RandomBytes().data(), kBlockBytes, text.data(), kBlockText);
  std::vector<unsigned char> bytes(kBlockBytes);
  for (auto _ : state) {
    // A failed decode marks the run as an error, which keeps its time out of the ratios.
    if (!velmo::Decode6(text.data(), kBlockText, bytes.data(), kBlockBytes)) state.SkipWithError("decode");
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlockBytes));
}
BENCHMARK(BM_Decode6);

void BM_EvpDecodeBlock(benchmark::State& state) {
  std::vector<unsigned char> text(kBlockText + 1);
  EVP_EncodeBlock(text.data(), RandomBytes().data(), static_cast<int>(kBlockBytes));
  std::vector<unsigned char> bytes(kBlockBytes);
  for (auto _ : state) {
    // The length passed leaves out the zero that EVP_EncodeBlock appended. The call returns -1 on
    // malformed text.
    if (EVP_DecodeBlock(bytes.data(), text.data(), static_cast<int>(kBlockText)) < 0) {
      state.SkipWithError("decode");
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlockBytes));
}
BENCHMARK(BM_EvpDecodeBlock);

// One request's worth of work: encode a 200-byte payload, decode the text.
void BM_MessageRoundTrip200(benchmark::State& state) {
  // Only the first 200 bytes of the shared buffer are used. Both result buffers are allocated and
  // released inside the loop, so that cost is part of the figure.
  const unsigned char* payload = RandomBytes().data();
  for (auto _ : state) {
    velmo::MessageHeader header{0, 200, 1234, 7, 2, 1700000000};
    char* text = nullptr;
    uint32_t textSize = 0;
    velmo::EncodeMessage(&header, payload, 200, &text, &textSize);
    velmo::MessageHeader decoded{};
    unsigned char* out = nullptr;
    uint32_t outLength = 0;
    // Decoding is given textSize - 1 characters, leaving out the last one that EncodeMessage
    // counted.
    if (!velmo::DecodeMessage(text, textSize - 1, &decoded, &out, &outLength)) state.SkipWithError("decode");
    benchmark::DoNotOptimize(out);
    ::operator delete(out);
    ::operator delete(text);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_MessageRoundTrip200);

// The runs' times are in nanoseconds, the default unit of every benchmark here.
std::string Microseconds(double nanoseconds) {
  // For example, 1234.5 ns becomes "1.23 us".
  char text[32];
  std::snprintf(text, sizeof text, "%.2f us", nanoseconds / 1e3);
  return text;
}

// Keeps each run's time per iteration, for the ratios after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, so that CI logs stay plain text.
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

  // The library calls this as results come in. The base class prints the usual table first, then
  // the times are stored.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // Aggregate rows such as mean or median, which appear with repetitions, are passed over, as
      // are failed runs.
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        // Wall-clock time per iteration. With repetitions the last one overwrites the earlier
        // ones.
        seconds_[run.benchmark_name()] = run.GetAdjustedRealTime();
      }
    }
  }

  // Prints nothing when the benchmark has no stored time, for instance because a filter left it
  // out.
  void PrintValue(const char* name, const char* what) const {
    const auto found = seconds_.find(name);
    if (found != seconds_.end()) velmobench::ReportValue(what, Microseconds(found->second) + " per message");
  }

  // Both times must be present. A baseline of 300 us beside our 200 us gives 1.50.
  void PrintRatio(const char* ours, const char* baseline) const {
    const auto o = seconds_.find(ours);
    const auto b = seconds_.find(baseline);
    if (o == seconds_.end() || b == seconds_.end()) return;
    std::printf("%-24s vs %-20s ratio %.2f\n", ours, baseline, b->second / o->second);
    velmobench::ReportFigure(std::string(ours) + " (1 MiB)", Microseconds(o->second),
                             std::string(baseline) + " " + Microseconds(b->second),
                             b->second / o->second, "baseline time / ours >= 1.0");
  }

 private:
  // Keyed by benchmark name; the values are in nanoseconds, as Microseconds expects.
  std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  // Takes the library's own flags out of argv, so whatever remains is reported as unrecognized and
  // ends the program.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  // Must finish before the Print calls below, which read the times it leaves in the reporter.
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nbaseline time / our time (>= 1.0: at least as fast as the baseline)\n");
  // The names must match the registered functions exactly, otherwise the lookup fails and the line
  // is silently missing.
  reporter.PrintRatio("BM_ComputeChecksum", "BM_ZlibCrc32");
  reporter.PrintRatio("BM_Encode6", "BM_EvpEncodeBlock");
  reporter.PrintRatio("BM_Decode6", "BM_EvpDecodeBlock");
  reporter.PrintValue("BM_MessageRoundTrip200", "EncodeMessage + DecodeMessage, 200-byte payload");
  benchmark::Shutdown();
  return 0;
}
