// Attach and detach on Windows: the DLL's entry point. The C runtime calls
// DllMain after it has constructed the DLL's static objects, and destroys them
// after DllMain has returned from DLL_PROCESS_DETACH, so the SessionTable
// lives around both, as on Linux.
//
// DllMain runs under the loader lock: it must not wait on anything that
// another thread may need the loader lock to release (no thread joins, no
// LoadLibrary, no waits on other threads). Attach only constructs two
// objects and unmasks the alphabet. Detach is safe for the reason its case
// below gives.
#include <windows.h>

#include "frame/Attach.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      velmo::AttachLibrary();
      break;
    case DLL_PROCESS_DETACH:
      // A non-null `reserved` means the process is ending: the system has
      // ended every other thread already, wherever it was, so no transfer
      // waits any more, and a lock that one of them held (LibraryLock, a
      // request's handle lock) stays held for good: taking it would hang
      // the exit. The handles go with the process.
      //
      // Otherwise FreeLibrary unloads the library from a live process. The
      // closes take LibraryLock and the backend's locks, which other threads
      // hold only around calls that return without waiting on the network
      // (WinINet runs asynchronously here); they set the cancel events, take
      // the status callback off each handle and close it without reading on
      // (a close that would read on goes to a thread-pool work item that is
      // wininet.dll's own function), so WinINet's threads never call into
      // the unloaded library. A registered session at this point belongs to
      // a thread still inside a transfer of a library being unloaded, which
      // the client must not let happen; the close at least ends its wait.
      if (reserved == nullptr) velmo::DetachLibrary();
      break;
    default:  // DLL_THREAD_ATTACH, DLL_THREAD_DETACH: nothing to do
      break;
  }
  return TRUE;
}
