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
// page for every page of it (in a fill without the network, a 512 MiB body
// of unknown length took 2.1 times as long as one in a preallocated buffer);
// remapping hands the filled pages over, at 1.1 times. The move goes by
// slices that end on the source's huge-page boundaries, which are where its
// advice split its mapping, because older kernels move no range that spans
// two mappings; a slice that cannot move is copied, and then the source's
// pages copied so far are given back. The bytes that land in the
// destination's last huge page, which the body goes on to fill, are copied
// too: a page moved there would leave the rest of that huge page to be
// faulted in 4 KiB at a time (up to 511 faults per growth; about a thousand
// fewer for a 512 MiB body of unknown length).
void MovePages(void* to, void* from, size_t size) noexcept {
  auto* out = static_cast<unsigned char*>(to);
  auto* in = static_cast<unsigned char*>(from);
  const uintptr_t end = reinterpret_cast<uintptr_t>(out) + size;
  const size_t tail = std::min<size_t>(size, end - RoundDown(end, kHugePageSize));
  const size_t head = size - tail;
  // Pages move only between addresses at the same offset within a page.
  const bool movable =
      (reinterpret_cast<uintptr_t>(out) - reinterpret_cast<uintptr_t>(in)) % PageSize() == 0;
  for (size_t moved = 0; moved < head;) {
    const auto at = reinterpret_cast<uintptr_t>(in + moved);
    const size_t slice =
        std::min<size_t>(head - moved, RoundDown(at, kHugePageSize) + kHugePageSize - at);
    if (!movable || !RemapWholePages(out + moved, in + moved, slice)) {
      std::memcpy(out + moved, in + moved, slice);
      AdviseInterior(in, moved + slice, PageSize(), MADV_DONTNEED);
    }
    moved += slice;
  }
  std::memcpy(out + head, in + head, tail);
  // What is left of the source in memory is the copied tail (pages that
  // moved are no longer there), and the page it shares with the head.
  const uintptr_t tailPage = RoundDown(reinterpret_cast<uintptr_t>(in + head), PageSize());
  const uintptr_t first = std::max(tailPage, RoundUp(reinterpret_cast<uintptr_t>(in), PageSize()));
  const uintptr_t last = RoundDown(reinterpret_cast<uintptr_t>(in + size), PageSize());
  if (first < last) madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

}  // namespace velmo
