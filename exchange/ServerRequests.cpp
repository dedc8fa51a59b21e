// The three exported requests to the application server: registration,
// statistics and the server guess, each one ExchangeRequest.
#include <new>

#include "exchange/IdentityStore.h"
#include "exchange/LittleEndian.h"
#include "exchange/RequestExchange.h"
#include "frame/ExceptionBoundary.h"
#include "velmo/VelmoBrowser.h"

namespace velmo {
namespace {

// The exact payload length of a successful registration reply; LoadLittleEndian reads four bytes
// without checking a length, so the size is compared first.
constexpr uint32_t kUserIdSize = 4;

// Frees a payload that ExchangeRequest has handed over and clears both outs, so that a caller who
// gets an error after a verified reply holds no dangling pointer. The status out keeps its value.
void ReleaseReply(unsigned char** replyPayload, uint32_t* replyLength) {
  ::operator delete(*replyPayload);
  *replyPayload = nullptr;
  *replyLength = 0;
}

int32_t SendRegistration(const unsigned char* payload, uint32_t length,
                         unsigned char** replyPayload, uint32_t* replyLength, uint32_t* status) {
  // Runs before ExchangeRequest, which would answer a damaged user id with E_STORE. If the reset
  // fails, nothing is sent and the outs stay untouched.
  const int32_t reset = ResetDamagedIdentity();
  if (reset != 0) return reset;
  const int32_t result =
      ExchangeRequest(REQ_REGISTRATION, payload, length, replyPayload, replyLength, status);
  // The outs are left alone here: a verified status-400 reply keeps its payload beside the error,
  // and the caller owns it.
  if (result != 0) return result;
  if (*replyLength != kUserIdSize) {
    ReleaseReply(replyPayload, replyLength);
    return E_REQ_BAD_REPLY;
  }
  // The payload is the new user id, low byte first: 2A 01 00 00 is stored as 298. On success the
  // payload also stays with the caller.
  const int32_t stored = VelmoBrowserSetUserId(LoadLittleEndian(*replyPayload));
  if (stored != 0) {
    ReleaseReply(replyPayload, replyLength);
    return stored;
  }
  return 0;
}

// Does no reset first: a damaged user id ends in E_STORE and a stored 0 in E_NO_USER_ID, both
// before the arguments are checked.
int32_t SendStatistics(const unsigned char* payload, uint32_t length,
                       unsigned char** replyPayload, uint32_t* replyLength, uint32_t* status) {
  // No request without a server identity.
  return ExchangeRequest(REQ_STATISTICS, payload, length, replyPayload, replyLength, status,
                         UserIdRule::kAssigned);
}

int32_t GuessServers(const unsigned char* payload, uint32_t length, unsigned char** replyPayload,
                     uint32_t* replyLength, uint32_t* status) {
  const int32_t reset = ResetDamagedIdentity();
  if (reset != 0) return reset;
  // Unlike a registration, the reply goes to the caller as received, with no length check and
  // nothing stored.
  return ExchangeRequest(REQ_GUESS_SERVERS, payload, length, replyPayload, replyLength, status);
}

}  // namespace

int32_t ResetDamagedIdentity() {
  uint32_t userId = 0;
  switch (ReadUserId(&userId)) {
    // A stored 0 is sound too, so an installation not yet registered keeps its counter.
    case RecordState::kSound:
      return 0;
    case RecordState::kUnavailable:
      // A store that cannot be read now may hold a sound id: writing over
      // it would lose the installation's identity.
      return E_STORE;
    case RecordState::kDamaged:
      break;
  }
  const int32_t idStored = VelmoBrowserSetUserId(0);
  if (idStored != 0) return idStored;
  // Reached only once the id is stored. NextSequence's step increments before use, so the next
  // request carries user id 0 and sequence 1.
  return VelmoBrowserSetUserCount(0);
}

}  // namespace velmo

extern "C" VELMO_API int32_t VELMO_CALL VelmoBrowserSendUserRegistration(const unsigned char* payload,
                                                              uint32_t length,
                                                              unsigned char** replyPayload,
                                                              uint32_t* replyLength,
                                                              uint32_t* status) try {
  return velmo::SendRegistration(payload, length, replyPayload, replyLength, status);
} catch (...) {
  return velmo::ResultOfException();
}

extern "C" VELMO_API int32_t VELMO_CALL VelmoBrowserSendUserStatistics(const unsigned char* payload,
                                                            uint32_t length,
                                                            unsigned char** replyPayload,
                                                            uint32_t* replyLength,
                                                            uint32_t* status) try {
  return velmo::SendStatistics(payload, length, replyPayload, replyLength, status);
} catch (...) {
  return velmo::ResultOfException();
}

extern "C" VELMO_API int32_t VELMO_CALL VelmoBrowserGuessUserServers(const unsigned char* payload,
                                                          uint32_t length,
                                                          unsigned char** replyPayload,
                                                          uint32_t* replyLength,
                                                          uint32_t* status) try {
  return velmo::GuessServers(payload, length, replyPayload, replyLength, status);
} catch (...) {
  return velmo::ResultOfException();
}
