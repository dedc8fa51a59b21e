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

// Closing never fails the caller; Close itself never throws.
template <typename Object>
void CloseAndDrop(std::shared_ptr<Object>& object) noexcept {
  if (!object) return;
  object->Close();
  object.reset();  // destroyed here if the transfer has let go already
}

}  // namespace

void CloseRecord(SessionRecord& record) noexcept {
  if (record.closed) return;
  record.closed = true;
  CloseAndDrop(record.request);
  CloseAndDrop(record.connection);
  CloseAndDrop(record.session);
}

void CloseRegisteredSessions(SessionTable& table) {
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
  velmo::CloseRecord(*record);
  if (table != nullptr) table->erase(threadId);
  return 0;
} catch (...) {
  return velmo::ResultOfException();
}
