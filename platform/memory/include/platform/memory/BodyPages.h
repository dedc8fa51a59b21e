// Advice to the operating system about the pages of a large response-body
// buffer, and moving a body from one such buffer to a larger one. The
// buffers themselves come from ::operator new like every other; only how
// their pages are backed changes, never their contents while they are needed.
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

// Moves the `size` bytes at `from` to `to`, two buffers of ::operator new
// that do not overlap, giving back the source's pages as it goes, so that
// the two buffers together never hold much more memory than the bytes.
// Where the platform can, whole pages change places instead of being copied.
// Afterwards the source's bytes are gone (they read as zeros on Linux, as
// anything on Windows); the source stays allocated, to be released as usual.
void MovePages(void* to, void* from, size_t size) noexcept;

}  // namespace velmo
