// The content cache's files: hashed names, the record beside each content
// file, temporary files locked while written, the atomic move into place, and
// the accounting of each move against the cache's cap.
#include "platform/cache/CacheFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "platform/cache/CacheEviction.h"
#include "platform/cache/CacheLimit.h"

namespace velmo {
namespace {

constexpr char kTempPrefix[] = ".part-";
constexpr char kRecordHeader[] = "velmo-cache-record 1";
constexpr std::size_t kLongestRecord = 64 * 1024;

// The first 128 bits of the address's SHA-256, in hex: a name that no address
// can steer, since no byte of the address reaches it.
std::string NameOf(const std::string& address) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(address.data(), address.size(), digest, &length, EVP_sha256(), nullptr) != 1 ||
      length < 16) {
    return {};
  }
  static const char kHex[] = "0123456789abcdef";
  std::string name;
  for (unsigned int i = 0; i < 16; ++i) {
    name += kHex[digest[i] >> 4];
    name += kHex[digest[i] & 0x0f];
  }
  return name;
}

bool HoldsLineBreak(const std::string& text) {
  return text.find_first_of("\r\n") != std::string::npos;
}

// The text of the record file at `path`, opened as what it must be: a
// symbolic link is not followed (ELOOP), a FIFO does not block the open
// (O_NONBLOCK), and the type is checked on the descriptor that is read, so
// nothing can be swapped in between. kUsable with the text; kNone when there
// is no record or it is too long to be one; kRefused for anything but a
// regular file, or one that cannot be opened or read.
CachedCopy ReadRecordText(const std::string& path, std::string* text) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? CachedCopy::kNone : CachedCopy::kRefused;
  struct stat info {};
  CachedCopy result = CachedCopy::kRefused;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    result = CachedCopy::kUsable;
    char buffer[4096];
    for (;;) {
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        result = CachedCopy::kRefused;
        break;
      }
      if (text->size() + static_cast<std::size_t>(n) > kLongestRecord) {
        result = CachedCopy::kNone;
        break;
      }
      if (n == 0) break;
      text->append(buffer, static_cast<std::size_t>(n));
    }
  }
  close(fd);
  return result;
}

// The cache folder, open and locked: publishing, eviction and the use of a
// cached copy take turns across threads and processes, so that two downloads
// of one address never leave the content of one beside the record of the
// other, and no entry is evicted between its check and its hold.
class LockedFolder {
 public:
  explicit LockedFolder(const std::string& folder)
      : fd_(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    locked_ = fd_ >= 0 && flock(fd_, LOCK_EX) == 0;
  }
  ~LockedFolder() {
    if (fd_ >= 0) close(fd_);  // releases the lock
  }
  LockedFolder(const LockedFolder&) = delete;
  LockedFolder& operator=(const LockedFolder&) = delete;

  bool locked() const { return locked_; }
  int fd() const { return fd_; }
  bool Sync() { return fsync(fd_) == 0; }

 private:
  int fd_;
  bool locked_ = false;
};

}  // namespace

CacheEntry::CacheEntry(const std::string& folderPath, const std::string& addressText,
                       const std::string& extension)
    : folder(folderPath), address(addressText), name(NameOf(address)) {
  contentPath = folder + "/" + name + extension;
  recordPath = folder + "/" + name + ".record-v1";
}

CachedCopy ReadCacheRecord(const CacheEntry& entry, CacheRecord* record) {
  // Both files are looked at before either decides: a download would replace
  // the one that is there, and what is not a regular file is never replaced.
  struct stat content {};
  const bool haveContent = lstat(entry.contentPath.c_str(), &content) == 0;
  if (haveContent ? !S_ISREG(content.st_mode) : errno != ENOENT) return CachedCopy::kRefused;
  std::string text;
  const CachedCopy read = ReadRecordText(entry.recordPath, &text);
  if (read != CachedCopy::kUsable) return read;
  if (!haveContent) return CachedCopy::kNone;

  std::istringstream lines(text);
  std::string line;
  if (!std::getline(lines, line) || line != kRecordHeader) return CachedCopy::kNone;
  CacheRecord parsed;
  bool sized = false;
  while (std::getline(lines, line)) {
    const std::size_t space = line.find(' ');
    const std::string key = line.substr(0, space);
    const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
    if (key == "address") {
      parsed.address = value;
    } else if (key == "etag") {
      parsed.etag = value;
    } else if (key == "last-modified") {
      parsed.lastModified = value;
    } else if (key == "size") {
      char* end = nullptr;
      errno = 0;
      parsed.size = std::strtoull(value.c_str(), &end, 10);
      sized = !value.empty() && *end == '\0' && errno == 0;
    }
  }
  if (!sized || parsed.address != entry.address ||
      static_cast<uint64_t>(content.st_size) != parsed.size) {
    return CachedCopy::kNone;
  }
  *record = parsed;
  return CachedCopy::kUsable;
}

CacheTempFile::~CacheTempFile() {
  if (!path_.empty()) unlink(path_.c_str());
  if (fd_ >= 0) close(fd_);
}

bool CacheTempFile::Create(const std::string& folder) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::string path = folder + "/" + kTempPrefix + "XXXXXX";
    const int fd = mkostemp(&path[0], O_CLOEXEC);  // mode 0600
    if (fd < 0) return false;
    // A cleanup may have taken the new file for a leftover before the lock
    // was held; then it is gone, and another name is tried.
    struct stat info {};
    if (flock(fd, LOCK_EX) == 0 && fstat(fd, &info) == 0 && info.st_nlink > 0) {
      fd_ = fd;
      path_ = path;
      return true;
    }
    close(fd);
  }
  return false;
}

bool CacheTempFile::Write(const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd_, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
    written_ += static_cast<uint64_t>(n);
  }
  return true;
}

bool CacheTempFile::Sync() { return fd_ >= 0 && fsync(fd_) == 0; }

bool CacheTempFile::RenameTo(const std::string& path) {
  if (path_.empty() || rename(path_.c_str(), path.c_str()) != 0) return false;
  path_.clear();
  // Its exclusive lock would keep the new entry from being held.
  close(fd_);
  fd_ = -1;
  return true;
}

CacheHold::~CacheHold() {
  if (fd_ >= 0) close(fd_);
}

bool CacheHold::Take(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || flock(fd, LOCK_SH) != 0) {
    close(fd);
    return false;
  }
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
  return true;
}

namespace {

// What the entry's files now in place are counted as; files that are not
// regular are never replaced and do not count.
uint64_t ChargeInPlace(const CacheEntry& entry) {
  uint64_t charge = 0;
  for (const std::string* path : {&entry.contentPath, &entry.recordPath}) {
    struct stat info {};
    if (lstat(path->c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      charge += CacheChargeOf(static_cast<uint64_t>(info.st_size));
    }
  }
  return charge;
}

}  // namespace

bool PublishCacheEntry(const CacheEntry& entry, CacheTempFile& content, const CacheRecord& record,
                       uint64_t cap, CacheHold* hold) {
  if (HoldsLineBreak(record.address) || HoldsLineBreak(record.etag) ||
      HoldsLineBreak(record.lastModified)) {
    return false;
  }
  const std::string text = std::string(kRecordHeader) + "\naddress " + record.address +
                           "\netag " + record.etag + "\nlast-modified " + record.lastModified +
                           "\nsize " + std::to_string(record.size) + "\n";
  CacheTempFile recordFile;
  if (!recordFile.Create(entry.folder) || !recordFile.Write(text.data(), text.size()) ||
      !recordFile.Sync()) {
    return false;
  }
  LockedFolder folder(entry.folder);
  if (!folder.locked()) return false;
  const uint64_t added = CacheChargeOf(content.written()) + CacheChargeOf(text.size());
  const uint64_t replaced = ChargeInPlace(entry);
  CacheUsage usage(folder.fd());
  uint64_t total = 0;
  const bool known = usage.Read(&total);
  // Counted before the files move, so that a crash in between leaves a total
  // too high (which a scan puts right), never one too low.
  if (known) usage.Write(total + added);
  if (unlink(entry.recordPath.c_str()) != 0 && errno != ENOENT) return false;
  if (!content.RenameTo(entry.contentPath) || !recordFile.RenameTo(entry.recordPath)) return false;
  if (!hold->Take(entry.contentPath) || !folder.Sync()) return false;
  total = known ? total + added - std::min(replaced, total + added) : 0;
  if (!known || total > cap) total = KeepCacheUnderCap(folder.fd(), entry.name, cap);
  usage.Write(total);
  return true;
}

bool UseCacheEntry(const CacheEntry& entry, CacheHold* hold) {
  LockedFolder folder(entry.folder);
  CacheRecord record;
  if (!folder.locked() || ReadCacheRecord(entry, &record) != CachedCopy::kUsable) return false;
  // The record's time is the entry's last use; one that cannot be set only
  // makes the entry look older to eviction.
  static_cast<void>(utimensat(AT_FDCWD, entry.recordPath.c_str(), nullptr, AT_SYMLINK_NOFOLLOW));
  return hold->Take(entry.contentPath);
}

void RemoveCacheLeftovers(const std::string& folder) {
  DIR* directory = opendir(folder.c_str());
  if (directory == nullptr) return;
  const int folderFd = dirfd(directory);
  while (const dirent* item = readdir(directory)) {
    if (std::string(item->d_name).rfind(kTempPrefix, 0) != 0) continue;
    const int fd = openat(folderFd, item->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    // The lock of a live download holds; a dead process holds none.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) unlinkat(folderFd, item->d_name, 0);
    close(fd);
  }
  closedir(directory);
}

}  // namespace velmo
