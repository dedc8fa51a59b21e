// Creating SQLite files by link(2) into place, and reading the database
// header (https://www.sqlite.org/fileformat.html, 1.3) before an open.
#include "platform/sqlite/SqliteFiles.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/sqlite/SqliteFileSystem.h"
#include "platform/xdg/XdgPaths.h"

namespace velmo {

bool CreateDatabaseFile(const std::string& path, const char* schema, int pageSize) {
  static std::atomic<unsigned> serial{0};
  const std::string folder = path.substr(0, path.rfind('/'));
  // The database's folder ("velmo" under an XDG base folder) is the system's own.
  if (!MakePrivateDirectories(folder, 1)) return false;
  const std::string temporary = path + ".new-" + std::to_string(getpid()) + "-" +
                                std::to_string(serial.fetch_add(1));
  const int fd = open(temporary.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool network = IsOnNetworkFileSystem(fd);
  close(fd);

  // The page size holds only when it is set before anything is written,
  // the WAL journal's mode included.
  const std::string pages = "PRAGMA page_size=" + std::to_string(pageSize);
  sqlite3* db = nullptr;
  bool built =
      sqlite3_open_v2(temporary.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
      (pageSize == 0 || sqlite3_exec(db, pages.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK) &&
      (network ||
       sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) == SQLITE_OK) &&
      sqlite3_exec(db, schema, nullptr, nullptr, nullptr) == SQLITE_OK;
  built = (sqlite3_close(db) == SQLITE_OK) && built;
  // Another process may have created the file meanwhile; its file serves.
  const bool placed = built && (link(temporary.c_str(), path.c_str()) == 0 || errno == EEXIST);
  unlink(temporary.c_str());
  return placed;
}

bool IsOwnStoreFile(const struct stat& info) { return IsStoreFileOf(info, geteuid()); }

bool IsStoreFileOf(const struct stat& info, uid_t user) {
  return S_ISREG(info.st_mode) && info.st_uid == user && info.st_nlink == 1 &&
         (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool AreOwnJournalFiles(const std::string& path) {
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    struct stat info {};
    if (lstat((path + suffix).c_str(), &info) != 0) {
      if (errno == ENOENT) continue;
      return false;
    }
    if (!IsOwnStoreFile(info)) return false;
  }
  return true;
}

bool IsWholeDatabaseFile(int fd) {
  constexpr off_t kHeaderSize = 100;
  struct stat info {};
  unsigned char header[kHeaderSize];
  const bool read = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                    info.st_size >= kHeaderSize &&
                    pread(fd, header, sizeof header, 0) == static_cast<ssize_t>(sizeof header);
  if (!read || std::memcmp(header, "SQLite format 3", 16) != 0) return false;
  // Bytes 16-17: the page size, big-endian; 1 stands for 65536.
  const off_t pageSize = header[16] == 0 && header[17] == 1 ? 65536 : (header[16] << 8) | header[17];
  const bool powerOfTwo = pageSize >= 512 && pageSize <= 65536 && (pageSize & (pageSize - 1)) == 0;
  return powerOfTwo && info.st_size % pageSize == 0;
}

}  // namespace velmo
