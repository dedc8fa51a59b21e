// Process-wide state shared by the library's parts: the SessionTable, and
// whether detach has run.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

struct SessionRecord;

namespace velmo {

// Maps a thread number (CurrentThreadNumber) to the record of the transfer
// that thread is running. Every access is made under LibraryLock.
using SessionTable = std::unordered_map<uint32_t, std::shared_ptr<SessionRecord>>;

// The table, or null once detach has run: at process exit the table's storage
// goes with the static objects while other threads may still be inside a
// transfer, so they must find it gone rather than touch freed memory.
// Call only while holding LibraryLock.
SessionTable* LiveSessionTable();

}  // namespace velmo
