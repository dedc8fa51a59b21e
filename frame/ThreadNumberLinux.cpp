// The thread number on Linux: the kernel thread id, which other processes
// and tools (ps -L, /proc/PID/task) show for the same thread.
#include <unistd.h>

#include "frame/ThreadNumber.h"

namespace velmo {

uint32_t CurrentThreadNumber() noexcept { return static_cast<uint32_t>(gettid()); }

}  // namespace velmo
