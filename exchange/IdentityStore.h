// The installation's identity values in the settings store: the user id
// ("NVBR2") and the request counter ("NVBR1"), each a SealedValue under the
// key "Network". The three exported functions are declared in VelmoBrowser.h;
// the operations here are the library's own, and let an allocation failure
// pass as std::bad_alloc.
#pragma once

#include <cstdint>

namespace velmo {

// A SealedValue: bytes 0-3 the value, bytes 4-7 ComputeChecksum of bytes 0-3,
// both little-endian.
inline constexpr uint32_t kSealedValueSize = 8;

// What a read of a record found.
enum class RecordState {
  kSound,
  // Missing, of another kind, or of the wrong length or checksum.
  kDamaged,
  // The store could not be read now (busy past its timeout, an I/O error,
  // not a settings store): the record may well be sound.
  kUnavailable,
};

// Reads the user id under LibraryLock; *userId is written only when sound.
RecordState ReadUserId(uint32_t* userId);

// Advances the stored counter by one (modulo 2^32) and writes the new value
// to *sequence. The read, the increment and the write are one step for the
// threads of this process (LibraryLock) and for every other process on the
// same settings store (the store's update). Returns 0, or E_STORE when the
// counter is missing or damaged or the store cannot be updated now (the
// output is then untouched). A failed write of the new value is not
// reported.
int32_t NextSequence(uint32_t* sequence);

// What an exchange takes from the store before its request.
struct RequestIdentity {
  RecordState userIdState = RecordState::kUnavailable;
  uint32_t userId = 0;           // when userIdState is kSound
  int32_t sequenceResult = 0;    // NextSequence's result, when it ran
  uint32_t sequence = 0;         // when it ran and gave 0
};

// ReadUserId and then, when `takeSequence` holds and the user id is sound
// (and not 0 where `assignedIdOnly`), NextSequence: the same reads and
// writes with the same results, in one hold of LibraryLock and, where the
// store can be updated, one store update, so that an exchange waits for
// the lock and for the store's write lock once rather than twice.
RequestIdentity TakeRequestIdentity(bool takeSequence, bool assignedIdOnly);

}  // namespace velmo
