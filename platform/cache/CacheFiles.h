// The files of the content cache: each address has a content file named by a
// hash of the address (plus a short plain extension) and a record beside it
// with the address and its validators. New files are written under temporary
// names and renamed into place only when complete. The folder is kept under a
// size cap (CacheLimit.h), least recently used entries evicted first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace velmo {

// What the cache knows of a downloaded address.
struct CacheRecord {
  std::string address;
  std::string etag;          // empty when the server sent none
  std::string lastModified;  // empty when the server sent none
  uint64_t size = 0;         // of the content file
};

// The paths of one address's files. `folder` holds no trailing slash.
struct CacheEntry {
  CacheEntry(const std::string& folder, const std::string& address, const std::string& extension);

  std::string folder;
  std::string address;
  std::string name;         // the 32 hex digits both file names begin with
  std::string contentPath;  // folder/<32 hex digits><extension>
  std::string recordPath;   // folder/<32 hex digits>.record-v1 (never an extension)
};

// What the cache holds for an entry.
enum class CachedCopy {
  kUsable,   // a record for the entry's address, beside content of the recorded size
  kNone,     // no record or content, or a pair that does not match: fetched anew
  kRefused,  // the record or the content is not a regular file (a FIFO, a
             // device, a folder, a symbolic link): left alone, and the
             // download fails
};

// Reads the record of `entry` into `record` when the copy is usable. The
// record is opened without following a symbolic link and without waiting on a
// FIFO, and checked on the descriptor it is read from; the content file is
// looked at with lstat, never opened.
CachedCopy ReadCacheRecord(const CacheEntry& entry, CacheRecord* record);

// A file being written in the cache folder under a temporary name. It is
// locked while open, so that a later cleanup can tell it from the leftover of
// a process that died; it is removed on destruction unless published.
class CacheTempFile {
 public:
  CacheTempFile() = default;
  ~CacheTempFile();
  CacheTempFile(const CacheTempFile&) = delete;
  CacheTempFile& operator=(const CacheTempFile&) = delete;

  bool Create(const std::string& folder);
  bool Write(const void* data, std::size_t size);
  uint64_t written() const { return written_; }
  // Flushes the file to the disk (fsync).
  bool Sync();
  // Renames the file to `path` and closes it; it is no longer removed then.
  bool RenameTo(const std::string& path);

 private:
  int fd_ = -1;
  std::string path_;
  uint64_t written_ = 0;
};

// An entry's content held while a call hands out its path: a shared lock on
// the file, which eviction, in any process, respects.
class CacheHold {
 public:
  CacheHold() = default;
  ~CacheHold();
  CacheHold(const CacheHold&) = delete;
  CacheHold& operator=(const CacheHold&) = delete;

  // Opens and locks the regular file at `path`; false when it is not one.
  bool Take(const std::string& path);

 private:
  int fd_ = -1;
};

// Moves a complete download into place: its record is written, the old
// record removed, the content renamed over the old content, then the new
// record renamed beside it, and the folder synced; one publish at a time
// per folder, across processes. A crash at any point
// leaves the old pair, the new pair, or content without a record (which is
// downloaded again), never a record that describes other content. The new
// content is held in `hold`; when the cache then passes `cap`, older entries
// are evicted under the same lock (KeepCacheUnderCap), never this one.
bool PublishCacheEntry(const CacheEntry& entry, CacheTempFile& content, const CacheRecord& record,
                       uint64_t cap, CacheHold* hold);

// Marks a cached copy that the server confirmed as just used (its record's
// time) and holds its content in `hold`, under the folder's lock so that no
// eviction comes between. False when the copy is no longer usable.
bool UseCacheEntry(const CacheEntry& entry, CacheHold* hold);

// Removes the temporary files that processes which died left in `folder`.
// Files that a running download holds are left alone.
void RemoveCacheLeftovers(const std::string& folder);

}  // namespace velmo
