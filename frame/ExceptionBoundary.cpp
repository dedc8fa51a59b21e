// Maps the exception that ends an exported C function to its result code.
#include "frame/ExceptionBoundary.h"

#include <new>

#include "velmo/VelmoBrowser.h"

namespace velmo {

int32_t ResultOfException() noexcept {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return E_OUT_OF_MEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

}  // namespace velmo
