// A GET of a host whose cookie store, as the first version of the store wrote
// it, held 20000 cookies of that host, beside the same GET from a fresh store
// holding the 50 cookies that the old one keeps once it is within its limits
// (set by a response).
// In one process against one local scripted server; the two stores alternate
// in blocks (a switch reopens the store), three runs. Goal: old / fresh at
// most 1.1.
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/BenchReport.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempProfile.h"
#include "velmo/VelmoBrowser.h"

namespace {

using Clock = std::chrono::steady_clock;
using testsupport::Script;

constexpr int kOldCookies = 20000;
constexpr int kKept = 50;
constexpr int kRuns = 3;
constexpr int kBlock = 100;
constexpr int kBlocksPerRun = 10;

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

bool Get() {
  unsigned char* body = nullptr;
  uint32_t length = 0;
  uint32_t status = 0;
  const int32_t result = VelmoBrowserGetFileFromNet("old.test/item", &body, &length, &status);
  ::operator delete(body);
  return result == 0 && status == 200;
}

// A store of the first schema (version 0) under `dataHome` with the cookies
// c`first`.. c`last - 1` of old.test, created in that order.
bool WriteFirstVersionStore(const std::string& dataHome, int first, int last) {
  mkdir(dataHome.c_str(), 0700);
  const std::string folder = dataHome + "/velmo";
  mkdir(folder.c_str(), 0700);
  sqlite3* db = nullptr;
  if (sqlite3_open((folder + "/cookies.db").c_str(), &db) != SQLITE_OK) return false;
  std::string sql =
      "PRAGMA journal_mode=WAL; BEGIN;"
      "CREATE TABLE cookies(domain TEXT NOT NULL, path TEXT NOT NULL, name TEXT NOT NULL,"
      " value TEXT NOT NULL, host_only INTEGER NOT NULL, secure INTEGER NOT NULL,"
      " http_only INTEGER NOT NULL, expires INTEGER NOT NULL CHECK(expires > 0),"
      " created INTEGER NOT NULL, PRIMARY KEY(domain, path, name)) WITHOUT ROWID;";
  for (int i = first; i < last; ++i) {
    sql += "INSERT INTO cookies VALUES('old.test', '/', 'c" + std::to_string(i) +
           "', 'value', 1, 0, 0, 2524608000, " + std::to_string(1700000000000000LL + i) + ");";
  }
  sql += "COMMIT";
  const bool written = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return written;
}

}  // namespace

int main() {
  testsupport::TempProfile profile;
  testsupport::ScriptedServer server;
  setenv("http_proxy", server.Url().c_str(), 1);
  unsetenv("no_proxy");
  unsetenv("NO_PROXY");
  server.SetDefault(Script::Response(200, std::string(1024, 'b')));

  const std::string oldStore = profile.root() + "/old-store";
  const std::string freshStore = profile.root() + "/fresh-store";
  if (!WriteFirstVersionStore(oldStore, 0, kOldCookies)) {
    std::fprintf(stderr, "cannot write the old store\n");
    return 1;
  }
  // The first GET of the old store brings it up to date; the fresh one is
  // made by a response setting the 50 cookies that the old one keeps.
  setenv("XDG_DATA_HOME", oldStore.c_str(), 1);
  if (!Get()) return 1;
  std::vector<std::string> kept;
  for (int i = kOldCookies - kKept; i < kOldCookies; ++i) {
    kept.push_back("Set-Cookie: c" + std::to_string(i) + "=value; Max-Age=86400");
  }
  server.Enqueue(Script::Response(200, std::string(1024, 'b'), kept));
  setenv("XDG_DATA_HOME", freshStore.c_str(), 1);
  if (!Get()) return 1;

  std::array<double, kRuns> ratios{};
  std::vector<double> allOld;
  std::vector<double> allFresh;
  for (int run = 0; run < kRuns; ++run) {
    std::vector<double> old;
    std::vector<double> fresh;
    for (int block = 0; block < 2 * kBlocksPerRun; ++block) {
      const bool isOld = block % 2 == 1;
      setenv("XDG_DATA_HOME", (isOld ? oldStore : freshStore).c_str(), 1);
      for (int i = 0; i < kBlock; ++i) {
        const Clock::time_point start = Clock::now();
        if (!Get()) {
          std::fprintf(stderr, "a request failed\n");
          return 1;
        }
        (isOld ? old : fresh)
            .push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
      }
    }
    ratios[run] = Median(old) / Median(fresh);
    allOld.insert(allOld.end(), old.begin(), old.end());
    allFresh.insert(allFresh.end(), fresh.begin(), fresh.end());
  }
  std::array<double, kRuns> sorted = ratios;
  std::sort(sorted.begin(), sorted.end());
  const double oldMicros = Median(allOld);
  const double freshMicros = Median(allFresh);
  std::printf("1 KiB GET sending 50 cookies (%d runs of %d requests on each store, median us)\n",
              kRuns, kBlock * kBlocksPerRun);
  std::printf("  %-46s %7.1f\n", "fresh store of the same 50", freshMicros);
  std::printf("  %-46s %7.1f\n", "old store that held 20000", oldMicros);
  std::printf("  old / fresh by run: %.2f %.2f %.2f\n", ratios[0], ratios[1], ratios[2]);
  velmobench::ReportFigure(
      "1 KiB GET, old store of 20000 cookies / fresh store of its 50",
      velmobench::Format("%.1f us", oldMicros), velmobench::Format("fresh %.1f us", freshMicros),
      sorted[kRuns / 2],
      velmobench::Format("old / fresh <= 1.10 (runs %.2f-%.2f)", sorted[0], sorted[kRuns - 1]));
  return 0;
}
