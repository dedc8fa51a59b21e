// MovePages: a body moved into a larger buffer arrives whole, whether its
// pages can change places (source and destination at the same offset within
// a page) or must be copied, and the source stays memory its owner can use
// and release.
#include <gtest/gtest.h>

#ifdef _WIN32
#  include <windows.h>
#else
#  include <unistd.h>
#endif

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>

#include "platform/memory/BodyPages.h"

namespace {

unsigned char PatternAt(size_t i) {
  return static_cast<unsigned char>((i * 131 + i / 4093) & 0xff);
}

// A block of ::operator new.
struct Block {
  explicit Block(size_t size) : data(static_cast<unsigned char*>(::operator new(size))) {}
  ~Block() { ::operator delete(data); }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  unsigned char* data;
};

size_t PageSize() {
#ifdef _WIN32
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
#else
  return static_cast<size_t>(sysconf(_SC_PAGESIZE));
#endif
}

size_t OffsetInPage(const void* p, size_t page) { return reinterpret_cast<uintptr_t>(p) % page; }

TEST(MovePages, BytesArriveWholeAndTheSourceStaysUsable) {
  constexpr size_t kMiB = size_t{1} << 20;
  const size_t page = PageSize();
  struct Case {
    size_t size;
    size_t shift;  // of the destination's offset within a page from the source's
  };
  const Case cases[] = {
      {0, 0},
      {1, 0},
      {page - 1, 0},
      {page + 1, 0},
      {3 * page, 16},
      {2 * kMiB, 0},
      {2 * kMiB + 1, 0},
      {5 * kMiB + 12345, 0},
      {5 * kMiB + 12345, 16},
      {17 * kMiB, 0},
      {17 * kMiB, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.size) + ", shift " + std::to_string(c.shift));
    Block source(c.size + 1);
    // Twice the size, as a growing body's is, at the chosen offset.
    Block destination(2 * c.size + 1 + page);
    const size_t wanted = (OffsetInPage(source.data, page) + c.shift) % page;
    unsigned char* to =
        destination.data + (wanted + page - OffsetInPage(destination.data, page)) % page;
    for (size_t i = 0; i < c.size; ++i) source.data[i] = PatternAt(i);
    for (size_t i = 0; i < c.size; ++i) to[c.size + i] = 0x5a;  // past the bytes: untouched

    velmo::MovePages(to, source.data, c.size);

    size_t wrong = 0;
    for (size_t i = 0; i < c.size; ++i) wrong += to[i] != PatternAt(i);
    EXPECT_EQ(wrong, 0u) << "bytes differ";
    size_t beyond = 0;
    for (size_t i = 0; i < c.size; ++i) beyond += to[c.size + i] != 0x5a;
    EXPECT_EQ(beyond, 0u) << "bytes past the moved ones changed";
#ifdef __linux__
    // The source's whole pages were given back: they read as zeros.
    const auto begin = reinterpret_cast<uintptr_t>(source.data);
    const uintptr_t first = (begin + page - 1) / page * page;
    const uintptr_t last = (begin + c.size) / page * page;
    size_t kept = 0;
    for (uintptr_t a = first; a < last; ++a) kept += *reinterpret_cast<unsigned char*>(a) != 0;
    EXPECT_EQ(kept, 0u) << "source pages still hold bytes";
#endif
    // The source is still memory: written and read back before its release.
    for (size_t i = 0; i < c.size; ++i) source.data[i] = 0xa5;
    size_t lost = 0;
    for (size_t i = 0; i < c.size; ++i) lost += source.data[i] != 0xa5;
    EXPECT_EQ(lost, 0u);
  }
}

}  // namespace
