// Reads and writes the checksummed identity records under LibraryLock.
#include "exchange/IdentityStore.h"

#include <new>

#include "exchange/Checksum.h"
#include "exchange/LittleEndian.h"
#include "frame/ExceptionBoundary.h"
#include "frame/LibraryLock.h"
#include "provider/VelmoReg.h"
#include "velmo/VelmoBrowser.h"

namespace velmo {
namespace {

constexpr const char* kNetworkKey = "Network";
constexpr const char* kUserIdName = "NVBR2";
constexpr const char* kCounterName = "NVBR1";

// Caller holds LibraryLock.
RecordState ReadRecord(const char* name, uint32_t* value) {
  unsigned char* data = nullptr;
  uint32_t size = 0;
  const int32_t read = VELMOREG()->GetBinaryValue(kNetworkKey, name, &data, &size, 1, nullptr);
  if (read < 0) {
    // Only a value that is not there, or not a binary one, is damage; any
    // other failure says nothing about the record.
    return read == nvutils::kNotFound || read == nvutils::kNoStore || read == nvutils::kWrongKind
               ? RecordState::kDamaged
               : RecordState::kUnavailable;
  }
  uint32_t checksum = 0;
  const bool sound = size == kSealedValueSize && ComputeChecksum(data, 4, &checksum) == 1 &&
                     checksum == LoadLittleEndian(data + 4);
  if (sound) *value = LoadLittleEndian(data);
  ::operator delete(data);
  return sound ? RecordState::kSound : RecordState::kDamaged;
}

// Caller holds LibraryLock.
int32_t WriteRecord(const char* name, uint32_t value) {
  unsigned char record[kSealedValueSize];
  StoreLittleEndian(value, record);
  uint32_t checksum = 0;
  if (ComputeChecksum(record, 4, &checksum) != 1) return E_STORE;
  StoreLittleEndian(checksum, record + 4);
  return VELMOREG()->SetBinaryValue(kNetworkKey, name, record, kSealedValueSize, nullptr) < 0
             ? E_STORE
             : 0;
}

// The store's update for as long as the object lives, when it could be
// opened.
class StoreUpdate {
 public:
  StoreUpdate() : open_(VELMOREG()->BeginUpdate() >= 0) {}
  ~StoreUpdate() {
    if (open_) VELMOREG()->EndUpdate();  // a failed end is a failed write
  }
  StoreUpdate(const StoreUpdate&) = delete;
  StoreUpdate& operator=(const StoreUpdate&) = delete;

  bool open() const { return open_; }

 private:
  bool open_;
};

// Caller holds LibraryLock and the open update.
int32_t AdvanceCounter(uint32_t* sequence) {
  uint32_t counter = 0;
  if (ReadRecord(kCounterName, &counter) != RecordState::kSound) return E_STORE;
  const uint32_t next = counter + 1;  // wraps modulo 2^32
  WriteRecord(kCounterName, next);    // a failed write is not reported
  *sequence = next;
  return 0;
}

}  // namespace

RecordState ReadUserId(uint32_t* userId) {
  LibraryLockGuard guard(LibraryLock());
  return ReadRecord(kUserIdName, userId);
}

int32_t NextSequence(uint32_t* sequence) {
  LibraryLockGuard guard(LibraryLock());
  StoreUpdate update;
  if (!update.open()) return E_STORE;
  return AdvanceCounter(sequence);
}

RequestIdentity TakeRequestIdentity(bool takeSequence, bool assignedIdOnly) {
  RequestIdentity identity;
  LibraryLockGuard guard(LibraryLock());
  if (!takeSequence) {
    identity.userIdState = ReadRecord(kUserIdName, &identity.userId);
    return identity;
  }
  // The user id is read inside the update where one can be opened; where it
  // cannot, it is read as ReadUserId reads it, and the counter step fails as
  // NextSequence's would. Either way the store sees the same reads.
  StoreUpdate update;
  identity.userIdState = ReadRecord(kUserIdName, &identity.userId);
  if (identity.userIdState != RecordState::kSound || (assignedIdOnly && identity.userId == 0)) {
    return identity;
  }
  identity.sequenceResult = update.open() ? AdvanceCounter(&identity.sequence) : E_STORE;
  return identity;
}

}  // namespace velmo

using velmo::LibraryLock;
using velmo::LibraryLockGuard;

// The output pointer is tested, although the contract leaves it untested: a
// null pointer would otherwise crash the client.
extern "C" VELMO_API int32_t VELMO_CALL VelmoBrowserGetUserId(uint32_t* userId) try {
  if (userId == nullptr) return E_BAD_ARGS;
  uint32_t value = 0;
  if (velmo::ReadUserId(&value) != velmo::RecordState::kSound) return E_STORE;
  *userId = value;
  return value != 0 ? 0 : E_NO_USER_ID;
} catch (...) {
  return velmo::ResultOfException();
}

extern "C" VELMO_API int32_t VELMO_CALL VelmoBrowserSetUserId(uint32_t userId) try {
  LibraryLockGuard guard(LibraryLock());
  return velmo::WriteRecord(velmo::kUserIdName, userId);
} catch (...) {
  return velmo::ResultOfException();
}

extern "C" VELMO_API int32_t VELMO_CALL VelmoBrowserSetUserCount(uint32_t count) try {
  LibraryLockGuard guard(LibraryLock());
  return velmo::WriteRecord(velmo::kCounterName, count);
} catch (...) {
  return velmo::ResultOfException();
}
