// Starts the browser or the default handler with posix_spawn and an argv,
// detached from this process.
#include "platform/shell/ShellLauncher.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/diagnostics/Diagnostics.h"

extern char** environ;

namespace velmo {
namespace {

// How the program is started without a zombie and without waiting for it.
//
// A child must be reaped by its parent, and the caller of a page operation
// must not wait for the browser to exit. So the browser is never our child:
// we spawn an intermediate child, util-linux setsid(1) with --fork, which
// forks once, lets its child call setsid() and exec the program, and exits at
// once. We reap that intermediate before returning; the program, orphaned, is
// re-parented to init (or the nearest subreaper), which reaps it when it ends.
//
// Everything happens in processes that exec: this process is threaded, and a
// forked copy of it may run nothing but exec and _exit. posix_spawn does the
// descriptor and signal set-up in its own child before the exec, and setsid is
// a single-threaded program of its own that may fork freely. setsid is found
// on PATH, as a shell would find it: util-linux is an essential package on
// Debian and part of every mainstream distribution, but not always in
// /usr/bin. "--" ends its options, so a program name is never read as one of
// them. Where no setsid is found, nothing is started and the failure is
// recorded for the caller's diagnostics.
constexpr const char* kIntermediate = "setsid";
constexpr const char* kDefaultHandler = "xdg-open";

class FileActions {
 public:
  FileActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
  ~FileActions() {
    if (ok_) posix_spawn_file_actions_destroy(&actions_);
  }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;

  // stdin, stdout and stderr on /dev/null, so that the client's terminal and
  // pipes stay its own; every other descriptor closed, also those opened
  // without O_CLOEXEC by other code in the client's process.
  bool DetachDescriptors() {
    return ok_ && posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0) == 0 &&
           posix_spawn_file_actions_addopen(&actions_, 1, "/dev/null", O_WRONLY, 0) == 0 &&
           posix_spawn_file_actions_adddup2(&actions_, 1, 2) == 0 &&
           posix_spawn_file_actions_addclosefrom_np(&actions_, 3) == 0;
  }
  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
  bool ok_ = false;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { ok_ = posix_spawnattr_init(&attributes_) == 0; }
  ~SpawnAttributes() {
    if (ok_) posix_spawnattr_destroy(&attributes_);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  // The client may block signals or ignore them (SIGPIPE, even SIGCHLD, which
  // would break the browser's own child handling); ignored dispositions and
  // the mask survive exec, so the program starts from the defaults instead.
  bool ResetSignals() {
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    return ok_ && posix_spawnattr_setsigmask(&attributes_, &none) == 0 &&
           posix_spawnattr_setsigdefault(&attributes_, &all) == 0 &&
           posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
  }
  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
  bool ok_ = false;
};

// The executable file `name` in a folder of PATH (the C library's default
// path when PATH is unset), or empty. An empty entry is the current folder,
// as POSIX says.
std::string FindOnPath(const char* name) {
  const char* path = std::getenv("PATH");
  std::string folders;
  if (path != nullptr) {
    folders = path;
  } else {
    std::vector<char> fallback(confstr(_CS_PATH, nullptr, 0) + 1);
    confstr(_CS_PATH, fallback.data(), fallback.size());
    folders = fallback.data();
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = folders.find(':', start);
    const std::string folder =
        folders.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string::npos) return {};
    start = colon + 1;
  }
}

bool Refuse(const std::string& why) {
  RecordFailureDetail(why);
  return false;
}

// Starts `program` with argv {program, address} through the intermediate, and
// reaps the intermediate.
bool StartDetached(const char* program, const std::string& address) {
  const std::string intermediate = FindOnPath(kIntermediate);
  if (intermediate.empty()) {
    return Refuse(std::string("cannot start ") + program + ": no '" + kIntermediate +
                  "' (util-linux) on PATH, which starts it detached from this process");
  }
  FileActions actions;
  SpawnAttributes attributes;
  if (!actions.DetachDescriptors() || !attributes.ResetSignals()) {
    return Refuse(std::string("cannot start ") + program + ": posix_spawn set-up failed");
  }

  char* const argv[] = {const_cast<char*>("setsid"), const_cast<char*>("--fork"),
                        const_cast<char*>("--"),     const_cast<char*>(program),
                        const_cast<char*>(address.c_str()), nullptr};
  pid_t child = -1;
  const int spawned =
      posix_spawn(&child, intermediate.c_str(), actions.get(), attributes.get(), argv, environ);
  if (spawned != 0) {
    return Refuse("cannot start " + intermediate + ": posix_spawn: " + std::strerror(spawned));
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    // ECHILD: the client ignores SIGCHLD or reaps every child itself, so the
    // intermediate is gone already; its result is unknown, the start went on.
    if (errno != EINTR) return errno == ECHILD;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  return Refuse(intermediate + " failed to start " + program + " (" +
                (WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                   : "signal " + std::to_string(WTERMSIG(status))) +
                ")");
}

}  // namespace

// getopt(3), which most Linux programs read their arguments with, takes an
// argument that begins with "-" as options.
const char* ShellSwitchCharacters() { return "-"; }

// No window of the program is shown or hidden from here: the show command has
// no portable meaning on Linux desktops.
bool ShellOpenWithProgram(const std::string& program, const std::string& address,
                          int32_t /*showCommand*/) {
  return StartDetached(program.c_str(), address);
}

bool ShellOpenWithDefaultHandler(const std::string& address, int32_t /*showCommand*/) {
  return StartDetached(kDefaultHandler, address);
}

}  // namespace velmo
