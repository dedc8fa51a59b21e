// Writes velmo-devserver's --port-file atomically.
#include "devserver/PortFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace devserver {

bool WritePortFile(const std::string& path, const std::string& address, std::string* error) {
  // In the same folder, so that the rename stays on one file system.
  std::string pattern = path + ".XXXXXX";
  std::vector<char> temporary(pattern.begin(), pattern.end());
  temporary.push_back('\0');
  const int fd = mkstemp(temporary.data());
  if (fd < 0) {
    *error = "cannot create a file beside " + path + ": " + std::strerror(errno);
    return false;
  }
  const std::string line = address + "\n";
  // mkstemp makes the file owner-only; the address is no secret.
  bool written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) &&
                 fchmod(fd, 0644) == 0;
  int failure = errno;
  if (close(fd) != 0 && written) {
    written = false;
    failure = errno;
  }
  if (written && rename(temporary.data(), path.c_str()) == 0) return true;
  if (written) failure = errno;
  unlink(temporary.data());
  *error = "cannot write " + path + ": " + std::strerror(failure);
  return false;
}

}  // namespace devserver
