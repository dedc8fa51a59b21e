// Test helper: calls exit() while other threads are still inside the library,
// as a client process may. It must end with status 0, never a crash or hang.
#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "velmo/VelmoBrowser.h"

int main() {
  VelmoBrowserSetUserId(1234);
  VelmoBrowserSetUserCount(0);
  constexpr int kThreads = 8;
  std::atomic<int> running{0};  // threads that have been through the calls once
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&running, t] {
      for (bool first = true;; first = false) {
        uint32_t id = 0;
        VelmoBrowserGetUserId(&id);
        VelmoBrowserSetUserCount(static_cast<uint32_t>(t));
        VelmoBrowserCloseSession(static_cast<uint32_t>(t + 1), nullptr);
        if (first) ++running;
      }
    });
  }
  while (running < kThreads) std::this_thread::yield();
  std::exit(0);  // static destructors run while the threads go on
}
