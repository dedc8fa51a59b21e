// The cache's running total and its least-recently-used eviction. An entry
// is a content file "<32 hex digits><extension>" and its record
// "<32 hex digits>.record-v1"; its last use is the record's modification
// time, which every download and revalidation of the entry sets.
#include "platform/cache/CacheEviction.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <vector>

#include "platform/cache/CacheLimit.h"

namespace velmo {
namespace {

constexpr char kUsageName[] = ".usage-v1";
constexpr char kRecordSuffix[] = ".record-v1";
constexpr std::size_t kHashLength = 32;

// What the scan found of one entry.
struct ScannedEntry {
  std::string content;  // file names, empty when absent
  std::string record;
  uint64_t charge = 0;
  timespec used{};  // zero without a record: such an entry goes first
};

bool IsHash(const std::string& name) {
  if (name.size() < kHashLength) return false;
  for (std::size_t i = 0; i < kHashLength; ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The part after the hash: "" or "." and 1 to 8 letters and digits for
// content (the extensions DownloadAddress gives), kRecordSuffix for a record.
enum class NameKind { kOther, kContent, kRecord };
NameKind KindOf(const std::string& name) {
  if (!IsHash(name)) return NameKind::kOther;
  const std::string rest = name.substr(kHashLength);
  if (rest == kRecordSuffix) return NameKind::kRecord;
  if (rest.empty()) return NameKind::kContent;
  if (rest[0] != '.' || rest.size() < 2 || rest.size() > 9) return NameKind::kOther;
  for (std::size_t i = 1; i < rest.size(); ++i) {
    const char c = rest[i];
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!plain) return NameKind::kOther;
  }
  return NameKind::kContent;
}

// Every entry of the folder by its hash. Files that are not regular (a FIFO,
// a folder, a symbolic link someone put there) are neither counted nor
// touched; nor are temporary files, which the downloads writing them own.
std::map<std::string, ScannedEntry> ScanEntries(int folderFd) {
  std::map<std::string, ScannedEntry> entries;
  const int listFd = dup(folderFd);
  if (listFd < 0) return entries;
  DIR* directory = fdopendir(listFd);
  if (directory == nullptr) {
    close(listFd);
    return entries;
  }
  while (const dirent* item = readdir(directory)) {
    const std::string name = item->d_name;
    const NameKind kind = KindOf(name);
    if (kind == NameKind::kOther) continue;
    struct stat info {};
    if (fstatat(folderFd, item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode)) {
      continue;
    }
    ScannedEntry& entry = entries[name.substr(0, kHashLength)];
    entry.charge += CacheChargeOf(static_cast<uint64_t>(info.st_size));
    if (kind == NameKind::kRecord) {
      entry.record = name;
      entry.used = info.st_mtim;
    } else {
      entry.content = name;
    }
  }
  closedir(directory);
  return entries;
}

bool UsedBefore(const ScannedEntry& a, const ScannedEntry& b) {
  const bool aWhole = !a.content.empty() && !a.record.empty();
  const bool bWhole = !b.content.empty() && !b.record.empty();
  if (aWhole != bWhole) return !aWhole;
  if (a.used.tv_sec != b.used.tv_sec) return a.used.tv_sec < b.used.tv_sec;
  return a.used.tv_nsec < b.used.tv_nsec;
}

// Removes the entry unless a call holds its content (a shared lock, taken
// while the call hands the path out). The record goes first: a crash in
// between leaves content without a record, which is fetched anew.
bool RemoveUnlessHeld(int folderFd, const ScannedEntry& entry) {
  int fd = -1;
  if (!entry.content.empty()) {
    fd = openat(folderFd, entry.content.c_str(),
                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      close(fd);
      return false;
    }
  }
  bool removed =
      entry.record.empty() || unlinkat(folderFd, entry.record.c_str(), 0) == 0 || errno == ENOENT;
  if (removed && fd >= 0) {
    removed = unlinkat(folderFd, entry.content.c_str(), 0) == 0 || errno == ENOENT;
  }
  if (fd >= 0) close(fd);
  return removed;
}

}  // namespace

CacheUsage::CacheUsage(int folderFd) {
  fd_ = openat(folderFd, kUsageName,
               O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
  struct stat info {};
  if (fd_ >= 0 && (fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1)) {
    close(fd_);
    fd_ = -1;
  }
}

CacheUsage::~CacheUsage() {
  if (fd_ >= 0) close(fd_);
}

bool CacheUsage::Read(uint64_t* total) const {
  if (fd_ < 0) return false;
  char text[32];
  const ssize_t n = pread(fd_, text, sizeof text - 1, 0);
  if (n < 2 || text[n - 1] != '\n' || text[0] < '0' || text[0] > '9') return false;
  text[n - 1] = '\0';
  errno = 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (*end != '\0' || errno == ERANGE) return false;
  *total = value;
  return true;
}

void CacheUsage::Write(uint64_t total) {
  if (fd_ < 0) return;
  const std::string text = std::to_string(total) + "\n";
  // A short or failed write reads as unknown next time, which a scan puts
  // right; the total is never worth failing a download for.
  if (pwrite(fd_, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()) ||
      ftruncate(fd_, static_cast<off_t>(text.size())) != 0) {
    static_cast<void>(ftruncate(fd_, 0));
  }
}

uint64_t KeepCacheUnderCap(int folderFd, const std::string& keep, uint64_t cap) {
  const std::map<std::string, ScannedEntry> scanned = ScanEntries(folderFd);
  uint64_t total = 0;
  for (const auto& item : scanned) total += item.second.charge;
  if (total <= cap) return total;

  std::vector<const ScannedEntry*> oldestFirst;
  for (const auto& item : scanned) {
    if (item.first != keep) oldestFirst.push_back(&item.second);
  }
  std::stable_sort(oldestFirst.begin(), oldestFirst.end(),
                   [](const ScannedEntry* a, const ScannedEntry* b) { return UsedBefore(*a, *b); });
  const uint64_t target = cap - cap / 8;
  for (const ScannedEntry* entry : oldestFirst) {
    if (total <= target) break;
    if (RemoveUnlessHeld(folderFd, *entry)) total -= entry->charge;
  }
  return total;
}

}  // namespace velmo
