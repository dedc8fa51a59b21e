// ExchangeRequest: fills the request header, fetches the reply through the
// transfer and hands the verified reply payload to the caller.
#include "exchange/RequestExchange.h"

#include <algorithm>
#include <ctime>
#include <new>

#include "exchange/Codec.h"
#include "exchange/IdentityStore.h"
#include "exchange/LittleEndian.h"
#include "exchange/Transfer.h"
#include "velmo/VelmoBrowser.h"

namespace velmo {
namespace {

constexpr uint32_t kStatusOk = 200;
constexpr uint32_t kStatusServerCode = 400;
constexpr uint32_t kServerCodeSize = 4;
// The longest reply body taken: a reply payload is a few bytes, and anything
// far beyond is no reply of this protocol.
constexpr uint32_t kMaxReplyLength = 1u << 20;

// The header field is 32 bits; the value wraps as the platform's 32-bit time
// would.
int32_t CurrentTimestamp() {
  return static_cast<int32_t>(static_cast<uint32_t>(std::time(nullptr)));
}

}  // namespace

int32_t ResultForServerCode(int32_t serverCode) {
  switch (serverCode) {
    case -2: return E_SERVER_M2;
    case -3: return E_SERVER_M3;
    case -5: return E_SERVER_M5;
    case -6:
    case -7: return E_SERVER_M6;
    default: return E_REQ_FAILED;
  }
}

int32_t ExchangeRequest(uint32_t requestType, const unsigned char* payload, uint32_t length,
                        unsigned char** replyPayload, uint32_t* replyLength, uint32_t* status,
                        UserIdRule rule) {
  const bool arguments = payload != nullptr && length != 0 && replyPayload != nullptr &&
                         replyLength != nullptr && status != nullptr;
  if (!arguments && rule == UserIdRule::kAnyStored) return E_BAD_ARGS;
  // An address the transfer would refuse is known from the length alone:
  // it is refused before it takes a sequence number, which it would never
  // send. The user id and the sequence number come in one step.
  const bool fits = arguments && RequestAddressFits(length);
  const RequestIdentity identity = TakeRequestIdentity(fits, rule == UserIdRule::kAssigned);
  if (rule == UserIdRule::kAssigned) {
    if (identity.userIdState != RecordState::kSound) return E_STORE;
    if (identity.userId == 0) return E_NO_USER_ID;
    if (!arguments) return E_BAD_ARGS;
  }
  MessageHeader header{};
  header.payloadLength = length;
  *replyPayload = nullptr;
  *replyLength = 0;
  *status = 0;
  header.requestType = requestType;
  header.timestamp = CurrentTimestamp();

  // A stored 0 goes out as it is: a new installation's request.
  if (identity.userIdState != RecordState::kSound) return E_STORE;
  header.userId = identity.userId;
  if (!fits) return E_REQ_BUILD;
  if (identity.sequenceResult != 0) return E_STORE;
  header.sequence = identity.sequence;

  char* address = nullptr;
  if (BuildRequestUrl(payload, length, &header, &address) != 0) return E_REQ_BUILD;

  unsigned char* body = nullptr;
  uint32_t bodyLength = 0;
  uint32_t transferStatus = 0;
  BodyLimit limit{std::min(kMaxReplyLength, ConfiguredMaxBodyLength())};
  const int32_t transfer = GetFileFromNet(address, &body, &bodyLength, &transferStatus, limit);
  ::operator delete(address);
  *status = transferStatus;
  if (transfer != 0) {
    ::operator delete(body);
    return limit.exceeded ? E_REQ_BAD_REPLY : transfer;
  }
  if (transferStatus != kStatusOk && transferStatus != kStatusServerCode) {
    ::operator delete(body);
    return E_REQ_FAILED;
  }
  if (bodyLength == 0) {
    ::operator delete(body);
    return E_REQ_EMPTY_REPLY;
  }

  // The body is the reply text followed by one byte that is not part of it.
  const int verified = VerifyReply(reinterpret_cast<const char*>(body), bodyLength - 1,
                                   header.userId, header.sequence, requestType, replyPayload,
                                   replyLength);
  ::operator delete(body);
  if (verified != 1) return E_REQ_BAD_REPLY;
  if (transferStatus == kStatusOk) return 0;
  if (*replyLength != kServerCodeSize) return E_REQ_FAILED;
  return ResultForServerCode(static_cast<int32_t>(LoadLittleEndian(*replyPayload)));
}

}  // namespace velmo
