// VelmoBrowserCloseSession and the detach walk: closing the record of a
// registered transfer, from its own thread, from another one, or at unload.
#include "exchange/SessionRecord.h"
#include "frame/Detach.h"
#include "frame/ExceptionBoundary.h"
#include "frame/LibraryLock.h"
#include "frame/ProcessState.h"
#include "velmo/VelmoBrowser.h"

namespace velmo {
namespace {

// Closing never fails the caller; Close and Cancel themselves never throw.
template <typename Object>
void CloseAndDrop(std::shared_ptr<Object>& object, RecordClose how) noexcept {
  if (!object) return;
  if (how == RecordClose::kCancel) {
    object->Cancel();
  } else {
    object->Close();
  }
  object.reset();  // destroyed here if the transfer has let go already
}

}  // namespace

void CloseRecord(SessionRecord& record, RecordClose how) noexcept {
  if (record.closed) return;
  record.closed = true;
  CloseAndDrop(record.request, how);
  CloseAndDrop(record.connection, how);
  CloseAndDrop(record.session, how);
}

void CloseRegisteredSessions(SessionTable& table) {
  // The records' handles are closed now, and WinINet must not report on
  // them to the library once it is gone.
  PrepareHttpForUnload();
  for (auto it = table.begin(); it != table.end();) {
    SessionRecord* record = it->second.get();
    ++it;  // found before the current record is closed
    VelmoBrowserCloseSession(0, record);
  }
}

}  // namespace velmo

// `record` is null for every caller outside the library; the library passes
// one only from the detach walk, with thread identifier 0, which no thread
// has, so that no entry is removed during the walk.
//
// No holder of LibraryLock may wait on a transfer's network traffic, and
// under Wine releasing a WinINet request handle can (its InternetCloseHandle
// reads the rest of the body first). So a cancel, and the transfer's own
// close, only take the record out and cancel its objects under the lock:
// the blocked call fails at once, and the handles are released by the
// transfer's thread when it lets go of its own references, after the lock.
// The record's references dropped here are never the last: the transfer
// holds its own until its close has found the entry gone. Only the detach
// walk closes the handles itself, since they must be closed before the
// library is gone.
extern "C" VELMO_API int32_t VELMO_CALL VelmoBrowserCloseSession(uint32_t threadId, SessionRecord* record) try {
  velmo::LibraryLockGuard guard(velmo::LibraryLock());
  velmo::SessionTable* table = velmo::LiveSessionTable();  // null once detach has run
  std::shared_ptr<SessionRecord> entry;  // keeps the record alive while it is closed
  if (record == nullptr) {
    if (table == nullptr) return E_FAIL;
    const auto found = table->find(threadId);
    if (found == table->end()) return E_FAIL;
    entry = found->second;
    record = entry.get();
  }
  velmo::CloseRecord(*record, entry ? velmo::RecordClose::kCancel : velmo::RecordClose::kClose);
  if (table != nullptr) table->erase(threadId);
  return 0;
} catch (...) {
  return velmo::ResultOfException();
}
