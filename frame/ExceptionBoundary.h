// The exception boundary of the exported C functions: no exception reaches a
// C caller. Each exported function is a function-try-block ending in
//   catch (...) { return velmo::ResultOfException(); }
// The class CVelmoWeb has no such boundary: its operations let an exception
// pass to their C++ caller.
#pragma once

#include <cstdint>

namespace velmo {

// The result code for the exception being handled: E_OUT_OF_MEMORY for an
// allocation failure, E_FAIL for any other. Call only inside a handler.
int32_t ResultOfException() noexcept;

}  // namespace velmo
