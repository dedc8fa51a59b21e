// One request to the application server: header, request address, transfer,
// reply verification and the mapping of status and server code onto result
// codes. The three exported request functions are declared in VelmoBrowser.h.
#pragma once

#include <cstdint>

namespace velmo {

// Sends `payload` as a request of `requestType` under the stored user id and
// the next sequence number. Returns 0 with the verified reply payload in the
// outs (status 200), or a result code; a verified status-400 reply leaves its
// payload in the outs beside the error. Whenever *replyPayload is non-null on
// return the caller owns it (::operator delete).
//
// With kAssigned the request needs a user id that the server assigned: first
// of all, before the arguments are checked, a stored id of 0 returns
// E_NO_USER_ID and one that cannot be read E_STORE, the outs untouched, as
// VelmoBrowserGetUserId gives them.
enum class UserIdRule { kAnyStored, kAssigned };
int32_t ExchangeRequest(uint32_t requestType, const unsigned char* payload, uint32_t length,
                        unsigned char** replyPayload, uint32_t* replyLength, uint32_t* status,
                        UserIdRule rule = UserIdRule::kAnyStored);

// The result selected by the 4-byte code of a status-400 reply.
int32_t ResultForServerCode(int32_t serverCode);

// Before a registration or server-guess request: when the stored user id is
// missing or damaged, stores user id 0 and then counter 0, so the request goes
// out as a new installation's. Returns 0; E_STORE, writing nothing, when the
// store cannot be read now; or the result of the write that failed.
int32_t ResetDamagedIdentity();

}  // namespace velmo
