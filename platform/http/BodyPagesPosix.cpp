// Page advice on Linux: madvise(2) on the page-aligned interior of a buffer
// from ::operator new. The allocator's own bookkeeping lies outside the
// bytes it hands out, so advice on whole pages inside them touches none of
// it. Advice is only advice: a failure leaves the buffer as it was.
#include "platform/http/BodyPages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace velmo {
namespace {

// The PMD huge page on x86-64 and on arm64 with 4 KiB pages.
constexpr uintptr_t kHugePageSize = uintptr_t{2} << 20;

void AdviseInterior(void* data, size_t size, uintptr_t alignment, int advice) {
  const auto begin = reinterpret_cast<uintptr_t>(data);
  const uintptr_t first = (begin + alignment - 1) & ~(alignment - 1);
  const uintptr_t last = (begin + size) & ~(alignment - 1);
  if (first >= last) return;
  madvise(reinterpret_cast<void*>(first), last - first, advice);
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

void DiscardPages(void* data, size_t size) noexcept {
  static const auto pageSize = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  AdviseInterior(data, size, pageSize, MADV_DONTNEED);
}

}  // namespace velmo
