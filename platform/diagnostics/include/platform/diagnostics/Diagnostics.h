// What a tool shows of the library's work when a person asks (velmo
// --verbose): the native detail of the calling thread's last failure, and the
// HTTP heads as they go over the wire. The library prints and logs nothing
// itself: it keeps the detail, and hands the heads to an observer only when a
// tool has set one. On Linux both live once per process, in
// libvelmo_internal, where the velmo CLI reads them.
#pragma once

#include <cstddef>
#include <string>

namespace velmo {

// Keeps `detail` (libcurl's text, the errno text, the failing call) as the
// calling thread's last failure, replacing the one before. Never throws: a
// detail that cannot be stored is dropped.
void RecordFailureDetail(const std::string& detail) noexcept;

// The calling thread's last failure detail, or empty when none was recorded.
std::string LastFailureDetail();

enum class WireDirection { kSent, kReceived };

// Called with the request head as sent (request line and headers) and each
// received header line (status line first), on the thread of the transfer.
using WireObserver = void (*)(WireDirection direction, const char* text, std::size_t length);

// Sets the process's observer; null (the default) turns the tracing off.
// Set it before transfers start.
void SetWireObserver(WireObserver observer) noexcept;
WireObserver CurrentWireObserver() noexcept;

}  // namespace velmo
