// The record of one running transfer: its network objects, registered in the
// SessionTable under the transferring thread so that another thread can close
// them.
#pragma once

#include <memory>

#include "platform/http/HttpRequest.h"

// Shared between the transfer and whoever closes it; every field is guarded by
// LibraryLock. The objects are shared too: the transfer keeps using its own
// references while another thread closes them, so each is destroyed only
// after both sides have let go.
struct SessionRecord {
  // Each is null until the step that creates it succeeds.
  std::shared_ptr<velmo::HttpConnection> connection;
  std::shared_ptr<velmo::HttpRequest> request;
  std::shared_ptr<velmo::InternetSession> session;
  // Set by the first close. The objects are closed once, by that close, and
  // the transfer creates no further objects once it is set.
  bool closed = false;
};

namespace velmo {

// How CloseRecord closes the objects.
enum class RecordClose {
  // Cancel: the transfer's blocked call fails at once; the platform's
  // handles go when the transfer's thread lets go of the objects.
  kCancel,
  // Close: the handles are closed now (detach).
  kClose,
};

// Closes the record's request, connection and session, in that order, and
// drops its references to them; does nothing for a record closed already.
// Caller holds LibraryLock.
void CloseRecord(SessionRecord& record, RecordClose how) noexcept;

}  // namespace velmo
