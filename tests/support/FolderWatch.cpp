// inotify watch of one folder for the length of one wait.
#include "tests/support/FolderWatch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace testsupport {

bool WaitForFolder(const std::string& folder, const std::function<bool()>& done,
                   std::chrono::milliseconds timeout) {
  const int watcher = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (watcher < 0) return false;
  if (inotify_add_watch(watcher, folder.c_str(), IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
    close(watcher);
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The watch is in place before the first look, so no change is missed.
  bool finished = done();
  while (!finished) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd ready{watcher, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(left.count())) > 0) {
      char events[4096];
      while (read(watcher, events, sizeof events) > 0) {
      }
    }
    finished = done();
  }
  close(watcher);
  return finished;
}

}  // namespace testsupport
