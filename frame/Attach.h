// Attach and detach processing, called by the platform's receiver of the
// process's load and unload notifications (LibraryAttach*.cpp).
#pragma once

namespace velmo {

// Makes LibraryLock and prepares the codec alphabet. Never fails. Runs
// after the library's static objects are constructed and before any
// exported call.
void AttachLibrary();

// Closes every transfer still registered, under LibraryLock, and marks the
// SessionTable gone (LiveSessionTable then gives null). Runs before the
// library's static objects are destroyed. Never fails.
void DetachLibrary();

}  // namespace velmo
