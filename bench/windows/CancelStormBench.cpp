// Under Wine: what a storm of cancels leaves behind. Eight threads transfer
// 16000-byte bodies from a loopback server of the host (bench/BodyServer.c,
// whose port VELMO_BENCH_BODY_PORT names) while one thread cancels them at
// random moments, 9,000 times; the baseline is 10,000 transfers that nobody
// cancels. Meanwhile a sampler notes the most threads and commit the process
// had (itself included); after the last transfer, the process's threads and
// memory are counted every second while they fall. Each run is a process of
// its own:
//   transfer_cancel_storm_bench.exe storm | plain
// Run by hand: bench/windows/run-close-bench.sh <Windows build folder>.
#include <windows.h>

#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "velmo/VelmoBrowser.h"

namespace {

constexpr int kThreads = 8;
constexpr uint32_t kBodyLength = 16000;

int ThreadCount() {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  THREADENTRY32 entry;
  entry.dwSize = sizeof entry;
  int count = 0;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  }
  CloseHandle(snapshot);
  return count;
}

// The working set and the commit charge (Wine 8 reports no private usage of
// its own: it gives the whole reservation), in MiB; -1 when not known.
void Memory(double* workingSet, double* commit) {
  PROCESS_MEMORY_COUNTERS counters;
  counters.cb = sizeof counters;
  *workingSet = *commit = -1;
  if (GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) {
    *workingSet = static_cast<double>(counters.WorkingSetSize) / (1 << 20);
    *commit = static_cast<double>(counters.PagefileUsage) / (1 << 20);
  }
}

void Print(const char* when, int threads, double workingSet, double commit) {
  std::printf("  %-22s threads %5d   working set %8.1f MiB   commit %8.1f MiB\n", when, threads,
              workingSet, commit);
  std::fflush(stdout);
}

void Report(const char* when) {
  double workingSet, commit;
  Memory(&workingSet, &commit);
  Print(when, ThreadCount(), workingSet, commit);
}

// Notes the most threads and commit every 10 ms until stopped.
class PeakSampler {
 public:
  PeakSampler() : thread_([this] { Run(); }) {}
  ~PeakSampler() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  void Print() const { ::Print("most during", threads_, workingSet_, commit_); }

 private:
  void Run() {
    while (!stop_) {
      double workingSet, commit;
      Memory(&workingSet, &commit);
      threads_ = std::max(threads_, ThreadCount());
      workingSet_ = std::max(workingSet_, workingSet);
      commit_ = std::max(commit_, commit);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  std::atomic<bool> stop_{false};
  int threads_ = 0;
  double workingSet_ = 0, commit_ = 0;
  std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
  const bool storm = argc > 1 && std::string(argv[1]) == "storm";
  const char* port = std::getenv("VELMO_BENCH_BODY_PORT");
  if (port == nullptr) {
    std::fprintf(stderr, "VELMO_BENCH_BODY_PORT names no server\n");
    return 2;
  }
  _putenv_s("http_proxy", (std::string("http://127.0.0.1:") + port).c_str());
  _putenv_s("no_proxy", "");

  std::printf("%s\n", storm ? "9,000 cancels over 8 transferring threads"
                            : "10,000 transfers over 8 threads, none cancelled");
  Report("before");
  PeakSampler peak;
  std::atomic<bool> stop{false};
  std::atomic<int> transfers{0}, whole{0}, cancelled{0}, other{0};
  std::vector<std::atomic<uint32_t>> ids(kThreads);
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&, t] {
      ids[t] = GetCurrentThreadId();
      while (!stop && (storm || transfers < 10000)) {
        unsigned char* data = nullptr;
        uint32_t length = 0, status = 0;
        const int32_t result =
            VelmoBrowserGetFileFromNet("storm.test/16000", &data, &length, &status);
        VelmoBrowserFreeBuffer(data);
        ++transfers;
        if (result == 0 && length == kBodyLength) {
          ++whole;
        } else if (result == E_NET_EXCEPTION && status == 12017) {
          ++cancelled;
        } else {
          ++other;
        }
      }
    });
  }
  const auto start = std::chrono::steady_clock::now();
  if (storm) {
    std::mt19937 random(12345);
    for (int i = 0; i < 9000; ++i) {
      // A spin: a sleep shorter than a millisecond is none under Wine.
      const auto until =
          std::chrono::steady_clock::now() + std::chrono::microseconds(random() % 1000);
      while (std::chrono::steady_clock::now() < until) std::this_thread::yield();
      VelmoBrowserCloseSession(ids[random() % kThreads], nullptr);
    }
    stop = true;
  }
  for (auto& worker : workers) worker.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("  %d transfers in %.1f s: %d whole, %d cancelled, %d otherwise\n", transfers.load(),
              seconds, whole.load(), cancelled.load(), other.load());
  peak.Stop();
  peak.Print();
  Report("at the end");
  for (int second = 1; second <= 8; ++second) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    Report((std::to_string(second) + " s after").c_str());
  }
  return 0;
}
