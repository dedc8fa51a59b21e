// Page advice and page moves on Linux: madvise(2) and mremap(2) on the
// page-aligned interior of buffers from ::operator new. The allocator's own
// bookkeeping lies outside the bytes it hands out, so whole pages inside them
// hold none of it. Both are only ways to save work: where a call fails, the
// bytes are copied and the buffers stay as they were.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/memory/BodyPages.h"

namespace velmo {
namespace {

// The PMD huge page on x86-64 and on arm64 with 4 KiB pages.
constexpr uintptr_t kHugePageSize = uintptr_t{2} << 20;

uintptr_t PageSize() {
  static const auto pageSize = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  return pageSize;
}

uintptr_t RoundUp(uintptr_t address, uintptr_t alignment) {
  return (address + alignment - 1) & ~(alignment - 1);
}
uintptr_t RoundDown(uintptr_t address, uintptr_t alignment) { return address & ~(alignment - 1); }

void AdviseInterior(void* data, size_t size, uintptr_t alignment, int advice) {
  const auto begin = reinterpret_cast<uintptr_t>(data);
  const uintptr_t first = RoundUp(begin, alignment);
  const uintptr_t last = RoundDown(begin + size, alignment);
  if (first >= last) return;
  madvise(reinterpret_cast<void*>(first), last - first, advice);
}

// Moves [from, from + size) to `to` with its whole pages remapped, not
// copied, and only the partial pages at its ends copied. MREMAP_DONTUNMAP
// (Linux 5.7) leaves the source mapped, reading as zeros, so the source
// buffer stays whole memory for the allocator to take back. A failure moves
// nothing; then false.
bool RemapWholePages(unsigned char* to, unsigned char* from, size_t size) {
#ifdef MREMAP_DONTUNMAP
  const uintptr_t page = PageSize();
  const auto begin = reinterpret_cast<uintptr_t>(from);
  const uintptr_t first = RoundUp(begin, page);
  const uintptr_t last = RoundDown(begin + size, page);
  if (first >= last) return false;
  void* target = to + (first - begin);
  if (mremap(reinterpret_cast<void*>(first), last - first, last - first,
             MREMAP_MAYMOVE | MREMAP_FIXED | MREMAP_DONTUNMAP, target) == MAP_FAILED) {
    return false;
  }
  std::memcpy(to, from, first - begin);
  std::memcpy(to + (last - begin), from + (last - begin), begin + size - last);
  return true;
#else
  (void)to;
  (void)from;
  (void)size;
  return false;
#endif
}

}  // namespace

void AdviseHugePages(void* data, size_t size) noexcept {
#ifdef MADV_HUGEPAGE
  AdviseInterior(data, size, kHugePageSize, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

// Copying a large body into its grown buffer costs the copy and a fresh zeroed
// page for every page of it (a 512 MiB body growing to 1 GiB took 1.6 times
// as long as filling a preallocated buffer, two thirds of it in the kernel's
// page initialisation); remapping hands the filled pages over, at 1.1 times.
// The move goes by slices that end on the source's huge-page boundaries,
// which are where its advice split its mapping, because older kernels move
// no range that spans two mappings; a slice that cannot move is copied,
// and then the source's pages copied so far are given back.
void MovePages(void* to, void* from, size_t size) noexcept {
  auto* out = static_cast<unsigned char*>(to);
  auto* in = static_cast<unsigned char*>(from);
  // Pages move only between addresses at the same offset within a page.
  const bool movable =
      (reinterpret_cast<uintptr_t>(out) - reinterpret_cast<uintptr_t>(in)) % PageSize() == 0;
  for (size_t moved = 0; moved < size;) {
    const auto at = reinterpret_cast<uintptr_t>(in + moved);
    const size_t slice =
        std::min<size_t>(size - moved, RoundDown(at, kHugePageSize) + kHugePageSize - at);
    if (!movable || !RemapWholePages(out + moved, in + moved, slice)) {
      std::memcpy(out + moved, in + moved, slice);
      AdviseInterior(in, moved + slice, PageSize(), MADV_DONTNEED);
    }
    moved += slice;
  }
}

}  // namespace velmo
