// Test helper: writes COUNT number values named PREFIX0.. PREFIX<COUNT-1> to
// the profile scope of the settings store, one transaction each.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "provider/VelmoReg.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: settings_writer PREFIX COUNT\n");
    return 2;
  }
  const int count = std::atoi(argv[2]);
  for (int i = 0; i < count; ++i) {
    const std::string name = argv[1] + std::to_string(i);
    if (VELMOREG()->SetProfileLongValue(nullptr, name.c_str(), static_cast<uint32_t>(i)) < 0) {
      std::fprintf(stderr, "write %s failed\n", name.c_str());
      return 1;
    }
  }
  return 0;
}
