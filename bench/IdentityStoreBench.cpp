// The store step of an exchange (the user id read and the sequence number
// taken, in one write transaction of the settings store) with 1, 2, 4 and 8
// processes sharing one store, beside the cheapest SQLite transaction of the
// same shape: BEGIN IMMEDIATE, two reads, one upsert, COMMIT, on a copy of
// the same file (WAL, synchronous=NORMAL) with prepared statements. Each
// process opens its connection and takes one step before the timed ones, as
// a process's later exchanges find the store open. Rounds run every side
// once, in alternating order; a figure is the median of its rounds' own
// ratios, with their min and max.
//
// usage: identity_store_bench                 the comparison
//        identity_store_bench --child N       N steps; prints the mean in us
//        identity_store_bench --floor FILE N  the same with the floor's transaction
#include <sqlite3.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchReport.h"
#include "bench/PairedRounds.h"
#include "exchange/IdentityStore.h"
#include "platform/sqlite/SqliteConnection.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempProfile.h"
#include "velmo/VelmoBrowser.h"

namespace {

using Clock = std::chrono::steady_clock;
using velmobench::Median;

// The commits of a round, divided among its processes: twice what the WAL
// holds before its checkpoint (SqliteConnection::kCheckpointBytes of the
// store's pages), so that every round pays for two, as a long run of
// exchanges does. With one checkpoint a round, whose syncs took 1 to 15 ms,
// rounds' ratios spread by 40%.
constexpr int kCommitsPerRound = 16800;
constexpr int kRounds = 9;
// The pause between a process's steps: random, 150 us on average. With one
// fixed pause the processes fell into step with each other: those whose
// wait ended just after the holder's commit met again at every step, those
// that slept 1 ms met no more, and the figures told which, not what the
// lock costs when exchanges come at independent times.
constexpr long kPauseMicros = 150;
constexpr long kPauseSpreadMicros = 75;  // each pause within 150 us +- this

double MicrosSince(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

void Pause() {
  static std::minstd_rand random(static_cast<unsigned>(getpid()));
  std::uniform_int_distribution<long> micros(kPauseMicros - kPauseSpreadMicros,
                                             kPauseMicros + kPauseSpreadMicros);
  const timespec pause{0, micros(random) * 1000};
  nanosleep(&pause, nullptr);
}

// Waits for the parent to close stdin, so that every process starts at once.
void WaitForStart() {
  char byte = 0;
  while (std::fread(&byte, 1, 1, stdin) == 1) {
  }
}

bool LibraryStep() {
  const velmo::RequestIdentity identity = velmo::TakeRequestIdentity(true, true);
  return identity.userIdState == velmo::RecordState::kSound && identity.sequenceResult == 0;
}

int RunLibrarySteps(int steps) {
  if (!LibraryStep()) return 1;  // opens the connection, as the floor's open
  WaitForStart();
  double total = 0;
  for (int i = 0; i < steps; ++i) {
    const Clock::time_point start = Clock::now();
    const bool ok = LibraryStep();
    total += MicrosSince(start);
    if (!ok) {
      std::fprintf(stderr, "step %d failed\n", i);
      return 1;
    }
    Pause();
  }
  std::printf("%.3f\n", total / steps);
  return 0;
}

// A competent user's transaction of the same shape: the statements prepared
// once, the reads of two 8-byte values and the upsert of one, with SQLite's
// own busy timeout of the same 2 s.
int RunFloorSteps(const char* path, int steps) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    return 1;
  }
  sqlite3_busy_timeout(db, 2000);
  sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
  // Checkpointed after as many bytes of pages as the library's store, with
  // SQLite's own automatic checkpoint.
  sqlite3_stmt* pages = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &pages, nullptr);
  const int pageSize = sqlite3_step(pages) == SQLITE_ROW ? sqlite3_column_int(pages, 0) : 4096;
  sqlite3_finalize(pages);
  sqlite3_wal_autocheckpoint(
      db, static_cast<int>(velmo::SqliteConnection::kCheckpointBytes / pageSize));
  sqlite3_stmt *begin = nullptr, *select = nullptr, *upsert = nullptr, *commit = nullptr;
  sqlite3_prepare_v2(db, "BEGIN IMMEDIATE", -1, &begin, nullptr);
  sqlite3_prepare_v2(db, "SELECT value FROM settings WHERE key=?1 AND name=?2", -1, &select, nullptr);
  sqlite3_prepare_v2(db,
                     "INSERT INTO settings(key, name, value) VALUES(?1, ?2, ?3)"
                     " ON CONFLICT(key, name) DO UPDATE SET value = excluded.value",
                     -1, &upsert, nullptr);
  sqlite3_prepare_v2(db, "COMMIT", -1, &commit, nullptr);
  double total = 0;
  unsigned char record[8] = {};
  // Step -1 is the untimed first one, as the library's.
  for (int i = -1; i < steps; ++i) {
    if (i == 0) WaitForStart();
    const Clock::time_point start = Clock::now();
    bool ok = sqlite3_step(begin) == SQLITE_DONE;
    sqlite3_reset(begin);
    for (const char* name : {"NVBR2", "NVBR1"}) {
      sqlite3_bind_text(select, 1, "Network", -1, SQLITE_STATIC);
      sqlite3_bind_text(select, 2, name, -1, SQLITE_STATIC);
      ok = ok && sqlite3_step(select) == SQLITE_ROW;
      if (ok) std::memcpy(record, sqlite3_column_blob(select, 0), sizeof record);
      sqlite3_reset(select);
    }
    record[0] = static_cast<unsigned char>(record[0] + 1);
    sqlite3_bind_text(upsert, 1, "Network", -1, SQLITE_STATIC);
    sqlite3_bind_text(upsert, 2, "NVBR1", -1, SQLITE_STATIC);
    sqlite3_bind_blob(upsert, 3, record, sizeof record, SQLITE_STATIC);
    ok = ok && sqlite3_step(upsert) == SQLITE_DONE;
    sqlite3_reset(upsert);
    ok = ok && sqlite3_step(commit) == SQLITE_DONE;
    sqlite3_reset(commit);
    if (i >= 0) total += MicrosSince(start);
    Pause();
    if (!ok) {
      std::fprintf(stderr, "floor step %d failed: %s\n", i, sqlite3_errmsg(db));
      return 1;
    }
  }
  std::printf("%.3f\n", total / steps);
  for (sqlite3_stmt* statement : {begin, select, upsert, commit}) sqlite3_finalize(statement);
  sqlite3_close(db);
  return 0;
}

// The mean step of `processes` children started at once with `args`, in us.
double Round(const std::vector<std::string>& args, int processes) {
  std::vector<std::unique_ptr<testsupport::Child>> children;
  testsupport::ChildOptions options;
  options.pipeStdin = true;
  for (int i = 0; i < processes; ++i) {
    children.push_back(std::make_unique<testsupport::Child>(args, options));
  }
  for (auto& child : children) child->CloseStdin();
  double sum = 0;
  for (auto& child : children) {
    std::string out;
    child->ReadToEnd(&out);
    if (child->Wait().code != 0) {
      std::fprintf(stderr, "a child failed\n");
      std::exit(1);
    }
    sum += std::atof(out.c_str());
  }
  return sum / processes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--child") == 0) return RunLibrarySteps(std::atoi(argv[2]));
  if (argc == 4 && std::strcmp(argv[1], "--floor") == 0) {
    return RunFloorSteps(argv[2], std::atoi(argv[3]));
  }
  testsupport::TempProfile profile;
  if (VelmoBrowserSetUserId(7) != 0 || VelmoBrowserSetUserCount(0) != 0) return 1;
  // The floor's file: a copy of the settings store, as the library made it.
  const std::string settings = std::string(std::getenv("XDG_CONFIG_HOME")) + "/velmo/settings.db";
  const std::string floorFile = profile.root() + "/floor.db";
  {
    sqlite3* db = nullptr;
    sqlite3_open(settings.c_str(), &db);
    const std::string copy = "VACUUM INTO '" + floorFile + "'";
    if (sqlite3_exec(db, copy.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return 1;
    sqlite3_close(db);
    sqlite3_open(floorFile.c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  const std::string self = "/proc/self/exe";
  char path[4096] = {};
  const ssize_t length = readlink(self.c_str(), path, sizeof path - 1);
  if (length <= 0) return 1;
  const std::string program(path, static_cast<size_t>(length));

  // Every process count of both sides in each round; rounds alternate the
  // order (PairedRounds).
  const std::vector<int> counts = {1, 2, 4, 8};
  std::vector<std::function<double()>> sides;
  for (int processes : counts) {
    const std::string steps = std::to_string(kCommitsPerRound / processes);
    sides.push_back([=] { return Round({program, "--child", steps}, processes); });
    sides.push_back([=] { return Round({program, "--floor", floorFile, steps}, processes); });
  }
  const auto micros = velmobench::PairedRounds(kRounds, sides);
  const std::vector<double>& single = micros[0];
  const std::vector<double>& floorSingle = micros[1];

  std::printf(
      "store step (user id and sequence number, one write transaction), %d steps a "
      "round among its processes, %ld +- %ld us apart, %d paired rounds, us a step: median [min, "
      "max]\n",
      kCommitsPerRound, kPauseMicros, kPauseSpreadMicros, kRounds);
  std::printf(
      "  processes  library                 floor transaction       library/1-process  "
      "floor/1-process\n");
  for (size_t k = 0; k < counts.size(); ++k) {
    const std::vector<double>& ours = micros[2 * k];
    const std::vector<double>& floor = micros[2 * k + 1];
    const auto ratios = velmobench::RoundRatios(ours, single);
    const auto floorRatios = velmobench::RoundRatios(floor, floorSingle);
    std::printf("  %9d  %6.1f [%6.1f, %6.1f]  %6.1f [%6.1f, %6.1f]  %17.2f  %15.2f\n", counts[k],
                Median(ours), *std::min_element(ours.begin(), ours.end()),
                *std::max_element(ours.begin(), ours.end()), Median(floor),
                *std::min_element(floor.begin(), floor.end()),
                *std::max_element(floor.begin(), floor.end()), Median(ratios), Median(floorRatios));
  }
  const auto us = [](const std::vector<double>& values) {
    return velmobench::Format("%.1f us", Median(values));
  };
  velmobench::ReportFigure("store step, 1 process, against the floor transaction", us(single),
                           "floor transaction " + us(floorSingle),
                           velmobench::RoundRatios(single, floorSingle),
                           "library / floor (library <= 23 us)");
  for (size_t k = 1; k < counts.size(); ++k) {
    const std::string what =
        "store step, " + std::to_string(counts[k]) + " processes sharing one store";
    velmobench::ReportFigure(what, us(micros[2 * k]), "1 process " + us(single),
                             velmobench::RoundRatios(micros[2 * k], single),
                             counts[k] == 8 ? "<= 4x the 1-process step" : "informational");
    velmobench::ReportFigure(
        what + ", floor transaction", us(micros[2 * k + 1]), "1 process " + us(floorSingle),
        velmobench::RoundRatios(micros[2 * k + 1], floorSingle), "informational");
  }
  return 0;
}
