// The size cap of the content cache: what a download may add to the folder,
// and what each file is counted as against the cap.
#pragma once

#include <cstdint>

namespace velmo {

// The cap when VELMO_CACHE_MAX_BYTES sets none: 256 MiB.
constexpr uint64_t kDefaultCacheCap = uint64_t{256} << 20;

// VELMO_CACHE_MAX_BYTES when it holds a positive decimal number of bytes,
// else kDefaultCacheCap; read at each call.
uint64_t ConfiguredCacheCap();

// What a file of `size` bytes is counted as: its size in whole 4 KiB blocks,
// at least one, so that many empty or tiny files cannot pass unnoticed.
uint64_t CacheChargeOf(uint64_t size);

// Whether content of `size` bytes, with one block for its record, fits under
// `cap` on its own. A download that does not is refused.
bool ContentFitsCacheCap(uint64_t size, uint64_t cap);

}  // namespace velmo
