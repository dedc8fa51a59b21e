// LibraryLock: the library's one lock, re-entrant for the thread that holds it.
// It guards the identity values in the settings store and the SessionTable.
#pragma once

#include <mutex>

namespace velmo {

// The lock lives from attach until the process ends. It is never destroyed:
// exit() runs static destructors while other threads may still hold or wait
// on it, so destroying it would be undefined behaviour.
std::recursive_mutex& LibraryLock();

using LibraryLockGuard = std::lock_guard<std::recursive_mutex>;

}  // namespace velmo
