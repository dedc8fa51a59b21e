// Test helper: takes COUNT sequence numbers with NextSequence from the
// settings store of the current profile and prints each one on a line, for
// the tests that run several processes on one profile.
#include <cstdio>
#include <cstdlib>

#include "exchange/IdentityStore.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: sequence_taker COUNT\n");
    return 2;
  }
  const int count = std::atoi(argv[1]);
  for (int i = 0; i < count; ++i) {
    uint32_t sequence = 0;
    if (velmo::NextSequence(&sequence) != 0) {
      std::fprintf(stderr, "NextSequence failed at call %d\n", i);
      return 1;
    }
    std::printf("%u\n", sequence);
  }
  return 0;
}
