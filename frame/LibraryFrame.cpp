// Attach and detach of the library: one static object whose constructor runs
// when the library is loaded and whose destructor runs when it is unloaded.
#include <new>

#include "frame/CodecAlphabet.h"
#include "frame/Detach.h"
#include "frame/LibraryLock.h"
#include "frame/ProcessState.h"

namespace velmo {
namespace {

// Storage for the lock. It is constructed at attach and never destroyed (see
// LibraryLock.h); the storage itself is static, so nothing leaks.
alignas(std::recursive_mutex) unsigned char g_lockStorage[sizeof(std::recursive_mutex)];
std::recursive_mutex* g_lock = nullptr;

bool g_detached = false;  // guarded by LibraryLock

// Defined before the attachment object in this one translation unit, so it is
// constructed before attach and destroyed after detach.
SessionTable g_sessionTable;

class LibraryAttachment {
 public:
  LibraryAttachment() {
    // On Windows, registration with the host's MFC chain comes first; there
    // is no such chain here.
    g_lock = new (g_lockStorage) std::recursive_mutex();
    PrepareCodecAlphabet();
  }

  ~LibraryAttachment() {
    LibraryLockGuard guard(*g_lock);
    CloseRegisteredSessions(g_sessionTable);
    g_detached = true;
  }
};

LibraryAttachment g_attachment;

}  // namespace

std::recursive_mutex& LibraryLock() { return *g_lock; }

SessionTable* LiveSessionTable() { return g_detached ? nullptr : &g_sessionTable; }

}  // namespace velmo
