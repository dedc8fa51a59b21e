// The fields of /proc/self/status, which Linux gives in kB.
#include "tests/support/ProcessMemory.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace testsupport {
namespace {

std::size_t StatusBytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) {
      return std::strtoull(line.c_str() + std::strlen(field), nullptr, 10) * 1024;
    }
  }
  return 0;
}

}  // namespace

std::size_t ResidentBytes() { return StatusBytes("VmRSS:"); }

std::size_t PeakResidentBytes() { return StatusBytes("VmHWM:"); }

void ResetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace testsupport
