// The recording browser fixture: record file, FIFOs, environment and PATH.
#include "tests/support/RecordingBrowser.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "tests/support/ChildProcess.h"
#include "tests/support/LaunchRecordFile.h"
#include "tests/support/TempProfile.h"

namespace testsupport {
namespace {

// Runs the parent's side of tests in which a launched program reports how it was started. The
// constructor makes a private folder with a FIFO and publishes the paths through environment
// variables, which programs started afterwards inherit. Records reads the record file as it
// stands, while WaitForRecords sleeps on the FIFO between such reads. The environment belongs to
// the whole process, so two live objects would overwrite each other's settings.
// ChildrenOfThisProcess stands apart and reads only /proc.
std::string NewFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/velmo-browser-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

int OpenFifo(const std::string& path) {
  // Fails when the path already exists, which is why Release unlinks the hold FIFO before a later
  // Hold can make it again.
  if (mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed: " + path);
  // Read and write: this end keeps a writer, so poll never sees a hang-up
  // between browsers, and a browser's open never blocks.
  const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("open failed: " + path);
  return fd;
}

std::vector<LaunchRecord> Parse(const std::string& data) {
  return ParseLaunchRecords<LaunchRecord>(
      data, [](LaunchRecord& record, const std::string& name, const std::string& value) {
        if (name == "arg") record.args.push_back(value);
        if (name == "argv0") record.program = value;
        if (name == "fds") record.openFds = value;
        if (name == "fd0") record.stdinTarget = value;
        if (name == "fd1") record.stdoutTarget = value;
        if (name == "fd2") record.stderrTarget = value;
        if (name == "pid") record.pid = std::atoi(value.c_str());
        if (name == "ppid") record.ppid = std::atoi(value.c_str());
        if (name == "sid") record.sid = std::atoi(value.c_str());
        if (name == "sigblk") record.blockedSignals = value;
        if (name == "sigign") record.ignoredSignals = value;
      });
}

}  // namespace

RecordingBrowser::RecordingBrowser() : folder_(NewFolder()) {
  recordFile_ = folder_ + "/records";
  notifyFifo_ = folder_ + "/notify";
  holdFifo_ = folder_ + "/hold";
  notifyFd_ = OpenFifo(notifyFifo_);
  // The 1 replaces a value that is already set.
  setenv("VELMO_RECORD_FILE", recordFile_.c_str(), 1);
  setenv("VELMO_RECORD_FIFO", notifyFifo_.c_str(), 1);
}

RecordingBrowser::~RecordingBrowser() {
  // Release comes first because it unlinks the hold FIFO by its path, and the folder goes last,
  // once nothing here uses it.
  Release();
  if (notifyFd_ >= 0) close(notifyFd_);
  unsetenv("VELMO_RECORD_FILE");
  unsetenv("VELMO_RECORD_FIFO");
  if (pathChanged_) setenv("PATH", savedPath_.c_str(), 1);
  RemoveTree(folder_);
}

std::string RecordingBrowser::Program() { return BinDir() + "/recording_browser"; }

void RecordingBrowser::InstallAsDefaultHandler() {
  const std::string bin = folder_ + "/bin";
  mkdir(bin.c_str(), 0700);
  const std::string handler = bin + "/xdg-open";
  // EEXIST lets a second call reuse the link. The result of mkdir is not checked, since a missing
  // folder makes this symlink fail.
  if (symlink(Program().c_str(), handler.c_str()) != 0 && errno != EEXIST) {
    throw std::runtime_error("symlink failed: " + handler);
  }
  // Only the first call saves PATH. A second save would store the value with this folder in front,
  // and the destructor would then restore that.
  if (!pathChanged_) {
    const char* path = std::getenv("PATH");
    savedPath_ = path != nullptr ? path : "";
    pathChanged_ = true;
  }
  setenv("PATH", (bin + ":" + savedPath_).c_str(), 1);
}

void RecordingBrowser::Hold() {
  if (holdFd_ < 0) holdFd_ = OpenFifo(holdFifo_);
  setenv("VELMO_RECORD_HOLD", holdFifo_.c_str(), 1);
}

void RecordingBrowser::Release() {
  // Cleared before the FIFO goes, so that browsers started later are not pointed at a removed
  // path.
  unsetenv("VELMO_RECORD_HOLD");
  if (holdFd_ >= 0) {
    close(holdFd_);  // the held browsers see the hang-up and exit
    holdFd_ = -1;
    unlink(holdFifo_.c_str());
  }
}

std::vector<LaunchRecord> RecordingBrowser::Records() const {
  // A file that does not exist yet leaves the stream failed, and the data is then an empty string.
  std::ifstream in(recordFile_, std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return Parse(data);
}

std::vector<LaunchRecord> RecordingBrowser::WaitForRecords(std::size_t count) {
  // One deadline for the whole call, so that repeated wake-ups do not extend the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    std::vector<LaunchRecord> records = Records();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // On a timeout this returns fewer than `count` records, so the caller must check the size.
    if (records.size() >= count || left.count() <= 0) return records;
    pollfd fd = {notifyFd_, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(left.count())) > 0) {
      char drained[256];
      // The bytes only wake the loop and their content is dropped. The descriptor is non-blocking,
      // so the read fails once the FIFO is empty; bytes left behind would make the next poll
      // return at once.
      while (read(notifyFd_, drained, sizeof drained) > 0) {
      }
    }
  }
}

std::vector<pid_t> ChildrenOfThisProcess() {
  std::vector<pid_t> children;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return children;
  const pid_t self = getpid();
  while (const dirent* entry = readdir(proc)) {
    const pid_t pid = std::atoi(entry->d_name);
    // Names that do not start with a number, such as "self", give 0 and are skipped.
    if (pid <= 0) continue;
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string line;
    // A process can end between readdir and this read, so an unreadable entry is skipped.
    if (!std::getline(stat, line)) continue;
    // "pid (comm) state ppid ...": comm may hold spaces and parentheses.
    const std::size_t commEnd = line.rfind(')');
    if (commEnd == std::string::npos) continue;
    // For "12 (a) b) S 7" the last parenthesis is the one before " S 7", which gives state "S" and
    // parent 7.
    std::istringstream rest(line.substr(commEnd + 1));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == self) children.push_back(pid);
  }
  closedir(proc);
  return children;
}

}  // namespace testsupport
