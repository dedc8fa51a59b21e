// A stand-in browser (and default handler) for the tests: appends what it was
// started with to the file named by VELMO_RECORD_FILE, then reports on the
// FIFO VELMO_RECORD_FIFO and, with VELMO_RECORD_HOLD, keeps running until the
// test closes that FIFO. The record format is in RecordingBrowser.h.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The descriptors open at start, before this program opens any of its own.
std::string OpenDescriptors() {
  std::vector<int> fds;
  DIR* folder = opendir("/proc/self/fd");
  if (folder == nullptr) return "?";
  const int own = dirfd(folder);
  while (const dirent* entry = readdir(folder)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = std::atoi(entry->d_name);
    if (fd != own) fds.push_back(fd);
  }
  closedir(folder);
  std::string list;
  for (int fd : fds) list += (list.empty() ? "" : ",") + std::to_string(fd);
  return list;
}

std::string Target(int fd) {
  char target[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = readlink(link.c_str(), target, sizeof target);
  return n < 0 ? std::string("closed") : std::string(target, static_cast<std::size_t>(n));
}

// A line's value from /proc/self/status ("SigBlk", "SigIgn": hex masks).
std::string StatusValue(const char* name) {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return "?";
  char line[512];
  std::string value = "?";
  const std::size_t length = std::strlen(name);
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, name, length) == 0 && line[length] == ':') {
      value = line + length + 1;
      value.erase(0, value.find_first_not_of(" \t"));
      value.erase(value.find_last_not_of(" \t\n") + 1);
      break;
    }
  }
  std::fclose(status);
  return value;
}

void Field(std::string& record, const std::string& name, const std::string& value) {
  record += name;
  record += '=';
  record += value;
  record += '\0';
}

bool WriteAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string record;
  Field(record, "fds", OpenDescriptors());
  for (int fd = 0; fd <= 2; ++fd) Field(record, "fd" + std::to_string(fd), Target(fd));
  Field(record, "pid", std::to_string(getpid()));
  Field(record, "ppid", std::to_string(getppid()));
  Field(record, "sid", std::to_string(getsid(0)));
  Field(record, "sigblk", StatusValue("SigBlk"));
  Field(record, "sigign", StatusValue("SigIgn"));
  Field(record, "argv0", argv[0]);
  for (int i = 1; i < argc; ++i) Field(record, "arg", argv[i]);
  record += "end";
  record += '\0';

  const char* file = std::getenv("VELMO_RECORD_FILE");
  if (file == nullptr) return 2;
  const int out = open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (out < 0) return 2;
  // Concurrent browsers append whole records, one at a time.
  flock(out, LOCK_EX);
  const bool written = WriteAll(out, record);
  close(out);
  if (!written) return 2;

  if (const char* fifo = std::getenv("VELMO_RECORD_FIFO")) {
    const int notify = open(fifo, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (notify >= 0) {
      WriteAll(notify, "r");
      close(notify);
    }
  }
  if (const char* hold = std::getenv("VELMO_RECORD_HOLD")) {
    // Runs until the test closes its end (POLLHUP), at most 30 seconds.
    const int wait = open(hold, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (wait >= 0) {
      pollfd fd = {wait, POLLIN, 0};
      poll(&fd, 1, 30000);
      close(wait);
    }
  }
  return 0;
}
