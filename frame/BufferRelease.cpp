// VelmoBrowserFreeBuffer: the release of the buffers the C functions hand
// out, for callers that cannot reach the library's own C++ runtime (C, another
// compiler, another C runtime). They come from the global operator new.
#include <new>

#include "velmo/VelmoBrowser.h"

extern "C" VELMO_API void VELMO_CALL VelmoBrowserFreeBuffer(void* buffer) {
  ::operator delete(buffer);
}
