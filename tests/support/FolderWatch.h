// Waiting on what another process writes into a folder, woken by inotify
// rather than by polling on a timer.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace testsupport {

// Calls `done` now and again after each change in `folder` (an entry
// created, moved in, or written and closed) until it returns true. False
// when `timeout` passes first or the folder cannot be watched.
bool WaitForFolder(const std::string& folder, const std::function<bool()>& done,
                   std::chrono::milliseconds timeout);

}  // namespace testsupport
