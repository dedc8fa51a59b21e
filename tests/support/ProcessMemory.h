// The memory of the calling process as Linux reports it in /proc/self/status,
// for the tests and benchmarks that bound what a transfer holds.
#pragma once

#include <cstddef>

namespace testsupport {

// The resident size (VmRSS), in bytes; 0 when it cannot be read.
std::size_t ResidentBytes();

// The peak resident size (VmHWM) since the process started or since the last
// ResetPeakResident, in bytes; 0 when it cannot be read.
std::size_t PeakResidentBytes();

// Starts a new peak at the current resident size (Linux 4.0 and later:
// clear_refs "5").
void ResetPeakResident();

}  // namespace testsupport
