// Advice to the operating system about the pages of a large response-body
// buffer. The buffer itself comes from ::operator new like every other; only
// how its pages are backed changes, never its contents while they are needed.
#pragma once

#include <cstddef>

namespace velmo {

// Asks for transparent huge pages on the whole 2 MiB-aligned pages that lie
// inside [data, data + size), so that filling a large body takes one fault
// per 2 MiB instead of one per 4 KiB. Memory stays lazy: nothing is touched
// or committed here, so a body that never comes claims no memory. Does
// nothing where the interior holds no whole huge page or the platform has no
// such advice.
void AdviseHugePages(void* data, size_t size) noexcept;

// Gives back the whole pages inside [data, data + size), whose contents are
// no longer needed: they count no longer towards the process's resident
// memory, and read as zeros afterwards on Linux, as anything on Windows. The
// memory stays allocated and usable.
void DiscardPages(void* data, size_t size) noexcept;

}  // namespace velmo
