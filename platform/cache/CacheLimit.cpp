// The cache's cap from the environment, in the way of the other VELMO_*
// settings: anything but a positive decimal number gives the default.
#include "platform/cache/CacheLimit.h"

#include <optional>

#include "base/DecimalSetting.h"

namespace velmo {
namespace {

constexpr uint64_t kBlock = 4096;
// Far beyond any disk, and low enough that sums of charges never wrap.
constexpr uint64_t kLargestCap = uint64_t{1} << 60;

}  // namespace

uint64_t ConfiguredCacheCap() {
  const std::optional<unsigned long long> value = DecimalSetting("VELMO_CACHE_MAX_BYTES");
  if (!value) return kDefaultCacheCap;
  return *value > kLargestCap ? kLargestCap : *value;
}

uint64_t CacheChargeOf(uint64_t size) {
  if (size > kLargestCap) return kLargestCap;
  return size <= kBlock ? kBlock : (size + kBlock - 1) / kBlock * kBlock;
}

bool ContentFitsCacheCap(uint64_t size, uint64_t cap) {
  return CacheChargeOf(size) + kBlock <= cap;
}

}  // namespace velmo
