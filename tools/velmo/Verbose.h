// velmo --verbose: what went over the wire and, on a failure, the native
// detail, on stderr. The library shows none of it by itself.
#pragma once

#include <cstdint>

namespace velmocli {

// Turns the report on for the rest of the process: on Linux the request and
// response heads of every transfer are printed as they pass. Call before the
// command runs.
void EnableVerbose();

// After an operation that returned `result` (and `status`, where it has one):
// on a failure, with --verbose, prints the native detail. On Linux that is
// the calling thread's last failure that the library recorded (libcurl's text,
// the errno text, the failing call); on Windows, WinINet's own message for
// the WinINet error number in the status of E_NET_EXCEPTION.
void PrintFailureDetail(int32_t result, uint32_t status);

}  // namespace velmocli
