// The cache's cap from the environment, in the way of the other VELMO_*
// settings: anything but a positive decimal number gives the default.
#include "platform/cache/CacheLimit.h"

#include <cerrno>
#include <cstdlib>

namespace velmo {
namespace {

constexpr uint64_t kBlock = 4096;
// Far beyond any disk, and low enough that sums of charges never wrap.
constexpr uint64_t kLargestCap = uint64_t{1} << 60;

}  // namespace

uint64_t ConfiguredCacheCap() {
  const char* text = std::getenv("VELMO_CACHE_MAX_BYTES");
  if (text == nullptr || *text < '0' || *text > '9') return kDefaultCacheCap;
  errno = 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (*end != '\0' || value == 0) return kDefaultCacheCap;
  if (errno == ERANGE || value > kLargestCap) return kLargestCap;
  return value;
}

uint64_t CacheChargeOf(uint64_t size) {
  if (size > kLargestCap) return kLargestCap;
  return size <= kBlock ? kBlock : (size + kBlock - 1) / kBlock * kBlock;
}

bool ContentFitsCacheCap(uint64_t size, uint64_t cap) {
  return CacheChargeOf(size) + kBlock <= cap;
}

}  // namespace velmo
