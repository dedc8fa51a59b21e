// Test helper: another program holding the lock of a settings store.
//   settings_locker DATABASE write|exclusive MILLISECONDS
// "write" takes the write lock (BEGIN IMMEDIATE): readers go on, writers
// wait. "exclusive" takes the whole file (exclusive locking mode): readers
// wait too. Prints "locked" once it holds the lock, then holds it until
// MILLISECONDS have passed (0: no limit) or its stdin closes.
#include <poll.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: settings_locker DATABASE write|exclusive MILLISECONDS\n");
    return 2;
  }
  const std::string mode = argv[2];
  const char* lock = mode == "write"       ? "BEGIN IMMEDIATE"
                     : mode == "exclusive" ? "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE"
                                           : nullptr;
  if (lock == nullptr) return 2;
  sqlite3* db = nullptr;
  char* error = nullptr;
  if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
      sqlite3_busy_timeout(db, 10000) != SQLITE_OK ||
      sqlite3_exec(db, lock, nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "settings_locker: %s\n", error != nullptr ? error : sqlite3_errmsg(db));
    return 1;
  }
  std::printf("locked\n");
  std::fflush(stdout);
  const int milliseconds = std::atoi(argv[3]);
  pollfd input = {0, POLLIN, 0};
  char byte;
  // Returns at the time limit, or when stdin ends (readable, then EOF).
  while (poll(&input, 1, milliseconds > 0 ? milliseconds : -1) > 0 && read(0, &byte, 1) > 0) {
  }
  sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return 0;
}
