// The content cache's files: hashed names, the record beside each content
// file, temporary files locked while written, and the atomic move into place.
#include "platform/cache/CacheFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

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

// The cache folder, open and locked: publishing takes turns across threads
// and processes, so that two downloads of one address never leave the
// content of one beside the record of the other.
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
  bool Sync() { return fsync(fd_) == 0; }

 private:
  int fd_;
  bool locked_ = false;
};

}  // namespace

CacheEntry::CacheEntry(const std::string& folderPath, const std::string& addressText,
                       const std::string& extension)
    : folder(folderPath), address(addressText) {
  const std::string name = NameOf(address);
  contentPath = folder + "/" + name + extension;
  recordPath = folder + "/" + name + ".record-v1";
}

bool ReadCacheRecord(const CacheEntry& entry, CacheRecord* record) {
  std::ifstream in(entry.recordPath, std::ios::binary);
  if (!in) return false;
  std::string text(kLongestRecord + 1, '\0');
  in.read(&text[0], static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > kLongestRecord) return false;

  std::istringstream lines(text);
  std::string line;
  if (!std::getline(lines, line) || line != kRecordHeader) return false;
  CacheRecord read;
  bool sized = false;
  while (std::getline(lines, line)) {
    const std::size_t space = line.find(' ');
    const std::string key = line.substr(0, space);
    const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
    if (key == "address") {
      read.address = value;
    } else if (key == "etag") {
      read.etag = value;
    } else if (key == "last-modified") {
      read.lastModified = value;
    } else if (key == "size") {
      char* end = nullptr;
      errno = 0;
      read.size = std::strtoull(value.c_str(), &end, 10);
      sized = !value.empty() && *end == '\0' && errno == 0;
    }
  }
  struct stat info {};
  if (!sized || read.address != entry.address || lstat(entry.contentPath.c_str(), &info) != 0 ||
      !S_ISREG(info.st_mode) || static_cast<uint64_t>(info.st_size) != read.size) {
    return false;
  }
  *record = read;
  return true;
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
  return true;
}

bool PublishCacheEntry(const CacheEntry& entry, CacheTempFile& content, const CacheRecord& record) {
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
  if (unlink(entry.recordPath.c_str()) != 0 && errno != ENOENT) return false;
  if (!content.RenameTo(entry.contentPath) || !recordFile.RenameTo(entry.recordPath)) return false;
  return folder.Sync();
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
