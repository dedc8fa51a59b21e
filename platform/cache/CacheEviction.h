// Keeping the content cache under its cap: a running total of what the
// folder holds, kept in a small file beside the entries, and the eviction of
// the least recently used entries when the total passes the cap. Both are
// for the holder of the folder's lock only (CacheFilesPosix.cpp), so that no
// publish or eviction runs between a reading of the total and its writing.
#pragma once

#include <cstdint>
#include <string>

namespace velmo {

// The running total of the cache folder open as `folderFd`, in bytes as
// CacheChargeOf counts them. It is only a guide, never trusted to be
// exact: a total that is missing or damaged, or a file in its place that is
// not a regular file of its own, reads as unknown, and the folder is scanned
// instead; such a file is left as it is.
class CacheUsage {
 public:
  explicit CacheUsage(int folderFd);
  ~CacheUsage();
  CacheUsage(const CacheUsage&) = delete;
  CacheUsage& operator=(const CacheUsage&) = delete;

  // False when the total is unknown.
  bool Read(uint64_t* total) const;
  void Write(uint64_t total);

 private:
  int fd_ = -1;
};

// Scans the folder and, when what its entries hold passes `cap`, removes
// the least recently used (by their records' modification time; content
// without a record, or a record without content, first) until seven eighths
// of the cap are left, so that the next downloads need no scan. The entry
// named `keep` (its 32 hex digits) is never removed, nor is any entry whose
// content a call is handing out (CacheHold), nor anything but a regular file.
// Returns the total of what stays.
uint64_t KeepCacheUnderCap(int folderFd, const std::string& keep, uint64_t cap);

}  // namespace velmo
