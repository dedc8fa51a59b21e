// NextSequence called from several threads at once, for the tests of the
// lock around it on the in-memory and on the real settings store.
#pragma once

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

#include "exchange/IdentityStore.h"

namespace testsupport {

// Every sequence number that `threads` threads got from `calls` calls each,
// in ascending order; a failed call adds none.
inline std::vector<uint32_t> SequencesFromThreads(int threads, int calls) {
  std::vector<std::vector<uint32_t>> got(threads);
  std::vector<std::thread> running;
  for (int t = 0; t < threads; ++t) {
    running.emplace_back([&got, t, calls] {
      for (int i = 0; i < calls; ++i) {
        uint32_t sequence = 0;
        if (velmo::NextSequence(&sequence) == 0) got[t].push_back(sequence);
      }
    });
  }
  for (std::thread& thread : running) thread.join();
  std::vector<uint32_t> all;
  for (const std::vector<uint32_t>& numbers : got) all.insert(all.end(), numbers.begin(), numbers.end());
  std::sort(all.begin(), all.end());
  return all;
}

}  // namespace testsupport
