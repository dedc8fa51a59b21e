// The large-body benchmarks' server (BodyServer.c) as a child process: it is
// started beside the benchmark's own program, reports its port on stdout, and
// stops when its stdin closes.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "tests/support/ChildProcess.h"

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
  BodyServerProcess() : server_({ProgramDirectory() + "/bench-body-server"}, WithStdinPipe()) {
    const std::string port = server_.ReadLine(std::chrono::seconds(60)).value_or("");
    if (port.empty()) std::exit(1);
    proxy_ = "http://127.0.0.1:" + port;
  }
  ~BodyServerProcess() {
    server_.CloseStdin();
    server_.Wait();
  }
  BodyServerProcess(const BodyServerProcess&) = delete;
  BodyServerProcess& operator=(const BodyServerProcess&) = delete;

  // The server's address, for http_proxy: every client reaches it as the proxy.
  const std::string& proxy() const { return proxy_; }

  // Makes this process and its children reach every host through the server.
  void ServeAsProxy() const {
    setenv("http_proxy", proxy_.c_str(), 1);
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");
  }

 private:
  static testsupport::ChildOptions WithStdinPipe() {
    testsupport::ChildOptions options;
    options.pipeStdin = true;
    return options;
  }

  testsupport::Child server_;
  std::string proxy_;
};

}  // namespace velmobench
