// The large-body benchmarks' server (BodyServer.c) as a child process: it is
// started beside the benchmark's own program, reports its port on a pipe, and
// stops when its stdin closes.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

extern char** environ;

namespace velmobench {

// The directory of this program, where the build puts its siblings.
inline std::string ProgramDirectory() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) std::exit(1);
  std::string self(path, static_cast<size_t>(length));
  return self.substr(0, self.rfind('/'));
}

class BodyServerProcess {
 public:
  BodyServerProcess() {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) std::exit(1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string program = ProgramDirectory() + "/bench-body-server";
    char* argv[] = {program.data(), nullptr};
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ) != 0) {
      std::fprintf(stderr, "cannot start %s\n", program.c_str());
      std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    std::string line;
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    if (line.empty()) std::exit(1);
    proxy_ = "http://127.0.0.1:" + line;
  }
  ~BodyServerProcess() {
    close(stdin_);
    waitpid(pid_, nullptr, 0);
  }
  BodyServerProcess(const BodyServerProcess&) = delete;
  BodyServerProcess& operator=(const BodyServerProcess&) = delete;

  // The server's address, for http_proxy: every client reaches it as the proxy.
  const std::string& proxy() const { return proxy_; }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  std::string proxy_;
};

}  // namespace velmobench
