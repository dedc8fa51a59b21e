// The number under which a thread's transfer is registered in the
// SessionTable, and by which another thread cancels it.
#pragma once

#include <cstdint>

namespace velmo {

// The calling thread's identifier as the system numbers threads: the kernel
// thread id (gettid) on Linux, GetCurrentThreadId on Windows. Unique among
// the process's running threads; a number may be reused after its thread
// ends.
uint32_t CurrentThreadNumber() noexcept;

}  // namespace velmo
