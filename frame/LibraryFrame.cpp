// The process-wide state of the library and what attach and detach do with
// it. How the process's load and unload notifications reach AttachLibrary
// and DetachLibrary is the platform's (LibraryAttach*.cpp, chosen by the
// build).
#include "base/NeverDestroyed.h"
#include "frame/Attach.h"
#include "frame/CodecAlphabet.h"
#include "frame/Detach.h"
#include "frame/LibraryLock.h"
#include "frame/ProcessState.h"

namespace velmo {
namespace {

bool g_detached = false;  // guarded by LibraryLock

// Constructed by attach, before attach completes, so that it is destroyed
// after detach: static objects are destroyed in the reverse order of their
// construction's completion, on both platforms (see LibraryAttach*.cpp).
SessionTable& SessionTableStorage() {
  static SessionTable table;
  return table;
}

}  // namespace

void AttachLibrary() {
  // On Windows the library would register with the host's MFC chain first;
  // it uses no MFC, so there is no such chain.
  SessionTableStorage();
  LibraryLock();  // constructs the lock before anything can take it
  PrepareCodecAlphabet();
}

void DetachLibrary() {
  LibraryLockGuard guard(LibraryLock());
  CloseRegisteredSessions(SessionTableStorage());
  g_detached = true;
}

std::recursive_mutex& LibraryLock() {
  // Never destroyed (see LibraryLock.h).
  static NeverDestroyed<std::recursive_mutex> lock;
  return lock.get();
}

SessionTable* LiveSessionTable() { return g_detached ? nullptr : &SessionTableStorage(); }

}  // namespace velmo
