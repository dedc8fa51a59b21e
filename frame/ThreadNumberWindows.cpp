// The thread number on Windows: GetCurrentThreadId, the identifier that
// OpenThread and the system's tools use for the same thread.
#include <windows.h>

#include "frame/ThreadNumber.h"

namespace velmo {

uint32_t CurrentThreadNumber() noexcept { return static_cast<uint32_t>(GetCurrentThreadId()); }

}  // namespace velmo
