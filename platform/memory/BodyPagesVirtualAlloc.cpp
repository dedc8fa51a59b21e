// Page advice and page moves on Windows: VirtualAlloc with MEM_RESET on the
// page-aligned interior of a buffer from ::operator new. The heap's own
// bookkeeping lies outside the bytes it hands out, so whole pages inside them
// hold none of it. Advice is only advice: a failure leaves the buffer as it
// was.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/memory/BodyPages.h"

namespace velmo {
namespace {

// A move copies this much before it gives the copied pages back, so that
// the two buffers together never hold much more than the bytes.
constexpr size_t kCopySlice = 2u << 20;

uintptr_t PageSize() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
}

// MEM_RESET tells the system that the pages' contents are no longer needed:
// they leave the working set without being written to the paging file, and
// the range stays committed and usable. Unlike madvise(MADV_DONTNEED), what
// the pages read afterwards is undefined; a move discards only bytes it has
// copied.
void DiscardPages(void* data, size_t size) {
  static const uintptr_t pageSize = PageSize();
  const auto begin = reinterpret_cast<uintptr_t>(data);
  const uintptr_t first = (begin + pageSize - 1) & ~(pageSize - 1);
  const uintptr_t last = (begin + size) & ~(pageSize - 1);
  if (first >= last) return;
  // The protection is ignored for MEM_RESET but must be a valid one.
  VirtualAlloc(reinterpret_cast<void*>(first), last - first, MEM_RESET, PAGE_NOACCESS);
}

}  // namespace

// Large pages on Windows are another kind of memory, not advice: they need
// the SeLockMemoryPrivilege, which ordinary users lack, and VirtualAlloc
// with MEM_LARGE_PAGES commits and locks them in full when they are
// allocated, so a body buffer would claim its whole capacity before a byte
// had come. The buffer stays on ordinary pages.
void AdviseHugePages(void* data, size_t size) noexcept {
  (void)data;
  (void)size;
}

// Windows cannot hand pages from one allocation to another: the bytes are
// copied, slice by slice, and each slice's source pages given back.
void MovePages(void* to, void* from, size_t size) noexcept {
  auto* out = static_cast<unsigned char*>(to);
  auto* in = static_cast<unsigned char*>(from);
  for (size_t copied = 0; copied < size;) {
    const size_t slice = std::min(kCopySlice, size - copied);
    std::memcpy(out + copied, in + copied, slice);
    copied += slice;
    DiscardPages(in, copied);
  }
}

}  // namespace velmo
