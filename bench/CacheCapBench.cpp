// What the content cache's cap costs a download: DownloadContent of distinct
// 4 KiB items from a local scripted server into a cache of 30000 entries that
// is full at its cap (so that downloads evict), beside the same downloads
// into a cache of as many entries under a cap it never reaches. Downloads
// alternate between the two caches, so that changes in the machine's load
// hit both alike. Also the slowest download into the full cache: the one that
// scans the folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/BenchReport.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempProfile.h"
#include "velmo/VelmoWeb.h"

namespace {

using Clock = std::chrono::steady_clock;
using testsupport::Script;
using velmobench::Format;

constexpr int kFullEntries = 30000;
constexpr uint64_t kEntryCharge = 8192;  // 4 KiB of content, one block of record
constexpr int kBlocks = 8;
constexpr int kPerBlock = 250;

// Writes `entries` entries as the cache stores them, last used long ago,
// and the running total that says the cache is at its cap.
void FillCache(const std::string& cacheBase, int entries) {
  const std::string folder = cacheBase + "/velmo/content";
  mkdir(cacheBase.c_str(), 0700);
  mkdir((cacheBase + "/velmo").c_str(), 0700);
  mkdir(folder.c_str(), 0700);
  const std::string content(4096, 'c');
  for (int i = 0; i < entries; ++i) {
    char hash[33];
    std::snprintf(hash, sizeof hash, "%032x", i);
    testsupport::WriteFile(folder + "/" + hash + ".asp", content);
    const std::string record = folder + "/" + hash + ".record-v1";
    testsupport::WriteFile(record,
                           "velmo-cache-record 1\naddress x\netag \nlast-modified \nsize 4096\n");
    const timeval old[2] = {{1000 + i, 0}, {1000 + i, 0}};
    utimes(record.c_str(), old);
  }
  testsupport::WriteFile(folder + "/.usage-v1", std::to_string(entries * kEntryCharge) + "\n");
}

// One download of a distinct item into the cache under `cacheBase` with the
// cap `cap`; its time in seconds, or exits when it fails.
double TimedDownload(const std::string& cacheBase, uint64_t cap, const std::string& item) {
  setenv("XDG_CACHE_HOME", cacheBase.c_str(), 1);
  setenv("VELMO_CACHE_MAX_BYTES", std::to_string(cap).c_str(), 1);
  CVelmoWeb web;
  std::string path;
  const Clock::time_point start = Clock::now();
  const int32_t result = web.DownloadContent(item.c_str(), path);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (result != 0) {
    std::fprintf(stderr, "download of %s failed: 0x%08x\n", item.c_str(),
                 static_cast<unsigned>(result));
    std::exit(1);
  }
  return seconds;
}

double Mean(const std::vector<double>& values) {
  double sum = 0;
  for (double value : values) sum += value;
  return sum / static_cast<double>(values.size());
}

}  // namespace

int main() {
  testsupport::TempProfile profile;
  testsupport::ScriptedServer server;
  server.SetDefault(Script::Response(200, std::string(4096, 'b')));
  setenv("http_proxy", server.Url().c_str(), 1);
  unsetenv("no_proxy");
  const std::string roomyCache = profile.root() + "/roomy";
  const std::string fullCache = profile.root() + "/full";
  FillCache(roomyCache, kFullEntries);
  FillCache(fullCache, kFullEntries);
  const uint64_t fullCap = kFullEntries * kEntryCharge;
  const uint64_t roomyCap = uint64_t{1} << 40;

  std::vector<double> roomy;
  std::vector<double> full;
  for (int block = 0; block < kBlocks; ++block) {
    for (int i = 0; i < kPerBlock; ++i) {
      const std::string item = std::to_string(block) + "-" + std::to_string(i);
      // Each side goes first every other time: a download pays for part of
      // the journal commit of the one before.
      if (i % 2 == 0) roomy.push_back(TimedDownload(roomyCache, roomyCap, "r" + item));
      full.push_back(TimedDownload(fullCache, fullCap, "f" + item));
      if (i % 2 != 0) roomy.push_back(TimedDownload(roomyCache, roomyCap, "r" + item));
    }
  }
  const double roomyMean = Mean(roomy);
  const double fullMean = Mean(full);
  velmobench::ReportFigure("cache download, 30000 entries at the cap vs under it (mean)",
                           Format("%.3f ms", fullMean * 1e3), Format("%.3f ms", roomyMean * 1e3),
                           fullMean / roomyMean, "at cap / under cap <= 1.25");
  velmobench::ReportValue("cache download that scans 30000 entries (slowest)",
                          Format("%.1f ms", *std::max_element(full.begin(), full.end()) * 1e3));
  return 0;
}
