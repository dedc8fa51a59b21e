// Starts and stops velmo-devserver; readiness is its first line on stdout.
#include "tests/support/DevServerProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempProfile.h"

extern char** environ;

namespace testsupport {
namespace {

// Generous: a sanitizer build starts slowly. Readiness ends the wait at once.
constexpr int kStartTimeoutMs = 60000;

std::string MakeFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/velmo-devserver-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// Reads up to the first newline; empty when the child ends or the time runs out.
std::string ReadFirstLine(int fd) {
  std::string line;
  while (line.find('\n') == std::string::npos) {
    pollfd pfd{fd, POLLIN, 0};
    if (poll(&pfd, 1, kStartTimeoutMs) <= 0) return {};
    char buffer[256];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return {};
    line.append(buffer, static_cast<std::size_t>(n));
  }
  return line.substr(0, line.find('\n'));
}

}  // namespace

DevServerProcess::DevServerProcess(const std::vector<std::string>& arguments) {
  folder_ = MakeFolder();
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const std::string logPath = folder_ + "/stderr.log";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

  const std::string program = BinDir() + "/velmo-devserver";
  std::vector<char*> argv = {const_cast<char*>(program.c_str())};
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  stdoutFd_ = out[0];
  if (spawned != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + program + ": " + std::strerror(spawned));
  }
  address_ = ReadFirstLine(stdoutFd_);
  if (address_.empty()) {
    Stop(SIGKILL);
    throw std::runtime_error("velmo-devserver did not report its address; its log:\n" + AccessLog());
  }
}

DevServerProcess::~DevServerProcess() {
  Stop(SIGTERM);
  if (stdoutFd_ >= 0) close(stdoutFd_);
  RemoveTree(folder_);
}

int DevServerProcess::port() const {
  return std::atoi(address_.substr(address_.rfind(':') + 1).c_str());
}

void DevServerProcess::UseAsProxy() const {
  setenv("http_proxy", proxyUrl().c_str(), 1);
  unsetenv("no_proxy");
  unsetenv("NO_PROXY");
}

std::string DevServerProcess::AccessLog() const {
  std::ifstream file(folder_ + "/stderr.log", std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

int DevServerProcess::Stop(int signal) {
  if (pid_ < 0) return exitStatus_;
  kill(pid_, signal);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return exitStatus_;
}

}  // namespace testsupport
