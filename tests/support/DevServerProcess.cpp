// Starts and stops velmo-devserver; readiness is its first line on stdout.
#include "tests/support/DevServerProcess.h"

#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/TempProfile.h"

namespace testsupport {
namespace {

// Generous: a sanitizer build starts slowly. Readiness ends the wait at once.
constexpr std::chrono::seconds kStartTimeout{60};

// mkdtemp writes the unique suffix over the six X's in the string's own buffer, so the returned
// pattern is the real path. An empty TMPDIR counts as unset and gives /tmp.
std::string MakeFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/velmo-devserver-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

}  // namespace

DevServerProcess::DevServerProcess(const std::vector<std::string>& arguments) : folder_(MakeFolder()) {
  std::vector<std::string> argv = {BinDir() + "/velmo-devserver"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  ChildOptions options;
  options.stderrFile = folder_ + "/stderr.log";
  try {
    child_ = std::make_unique<Child>(argv, options);
    address_ = child_->ReadLine(kStartTimeout).value_or("");
    if (address_.empty()) {
      // The log is copied into the message here, before the handler below deletes the file.
      throw std::runtime_error("velmo-devserver did not report its address; its log:\n" + AccessLog());
    }
  } catch (...) {
    // The destructor does not run when its constructor throws, so child and folder are given up
    // here, the child first because its log lies in the folder.
    child_.reset();
    RemoveTree(folder_);
    throw;
  }
}

DevServerProcess::~DevServerProcess() {
  Stop(SIGTERM);
  child_.reset();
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
  child_->Kill(signal);
  return child_->Wait().code;
}

}  // namespace testsupport
