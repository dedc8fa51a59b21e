// Attach and detach of the library: one static object whose constructor runs
// when the library is loaded and whose destructor runs when it is unloaded.
#include "frame/CodecAlphabet.h"
#include "frame/Detach.h"
#include "frame/LibraryLock.h"
#include "frame/ProcessState.h"
#include "platform/NeverDestroyed.h"

namespace velmo {
namespace {

bool g_detached = false;  // guarded by LibraryLock

// Defined before the attachment object in this one translation unit, so it is
// constructed before attach and destroyed after detach.
SessionTable g_sessionTable;

class LibraryAttachment {
 public:
  LibraryAttachment() {
    // On Windows, registration with the host's MFC chain comes first; there
    // is no such chain here.
    LibraryLock();  // constructs the lock before anything can take it
    PrepareCodecAlphabet();
  }

  ~LibraryAttachment() {
    LibraryLockGuard guard(LibraryLock());
    CloseRegisteredSessions(g_sessionTable);
    g_detached = true;
  }
};

LibraryAttachment g_attachment;

}  // namespace

std::recursive_mutex& LibraryLock() {
  // Never destroyed (see LibraryLock.h).
  static NeverDestroyed<std::recursive_mutex> lock;
  return lock.get();
}

SessionTable* LiveSessionTable() { return g_detached ? nullptr : &g_sessionTable; }

}  // namespace velmo
