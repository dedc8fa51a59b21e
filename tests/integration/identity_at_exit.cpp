// Test helper: calls exit() while other threads are still inside the library,
// as a client process may. It must end with status 0, never a crash or hang.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "velmo/VelmoBrowser.h"

int main() {
  VelmoBrowserSetUserId(1234);
  VelmoBrowserSetUserCount(0);
  std::atomic<bool> started{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&started, t] {
      for (;;) {
        uint32_t id = 0;
        VelmoBrowserGetUserId(&id);
        VelmoBrowserSetUserCount(static_cast<uint32_t>(t));
        VelmoBrowserCloseSession(static_cast<uint32_t>(t + 1), nullptr);
        started = true;
      }
    });
  }
  while (!started) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::exit(0);  // static destructors run while the threads go on
}
