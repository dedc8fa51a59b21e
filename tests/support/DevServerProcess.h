// velmo-devserver as a child process for tests and benchmarks: started on a
// free loopback port, ready once it has printed its address, stopped with
// SIGTERM. Its access log (stderr) goes to a file that the test can read.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace testsupport {

class DevServerProcess {
 public:
  // Starts <bin>/velmo-devserver with `arguments` and waits until it prints
  // the address it listens on. Throws std::runtime_error when it does not.
  explicit DevServerProcess(const std::vector<std::string>& arguments = {});
  ~DevServerProcess();
  DevServerProcess(const DevServerProcess&) = delete;
  DevServerProcess& operator=(const DevServerProcess&) = delete;

  const std::string& address() const { return address_; }  // "127.0.0.1:PORT"
  int port() const;
  std::string proxyUrl() const { return "http://" + address_; }

  // Points the library's transfers at the server: http_proxy for this
  // process, no_proxy cleared. Call before starting threads.
  void UseAsProxy() const;

  // The access log written so far. The server writes a request's line before
  // it sends the response.
  std::string AccessLog() const;

  // Sends `signal` and waits; returns the exit status, or -1 when the server
  // did not exit normally. Later calls return the same value.
  int Stop(int signal);

 private:
  std::string folder_;
  std::unique_ptr<Child> child_;
  std::string address_;
};

}  // namespace testsupport
