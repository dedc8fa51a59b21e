// The thread number on Linux: the kernel thread id, which other processes
// and tools (ps -L, /proc/PID/task) show for the same thread.
#include <pthread.h>
#include <unistd.h>

#include "frame/ThreadNumber.h"

namespace velmo {
namespace {

// gettid is a system call at every use (glibc keeps no copy), and every
// transfer asks: each thread keeps its number once asked. 0 is no thread's.
thread_local uint32_t t_number = 0;

// A forked child's one thread is a new thread with the forking thread's
// copy of the number: it asks again.
void ForgetInChild() { t_number = 0; }

const int g_forgetInChild = pthread_atfork(nullptr, nullptr, &ForgetInChild);

}  // namespace

uint32_t CurrentThreadNumber() noexcept {
  if (t_number == 0) t_number = static_cast<uint32_t>(gettid());
  return t_number;
}

}  // namespace velmo
