// Application server messages for tests that play the server's part: reply
// bodies of any content, and the message inside a recorded request head.
#pragma once

#include <cstdint>
#include <string>

#include "exchange/Codec.h"
#include "exchange/LittleEndian.h"

namespace testsupport {

// The 4 little-endian bytes of a value (a user id, a server code).
using velmo::LittleEndianBytes;

// A reply body as a server sends it: the message text of the header fields
// and payload (checksum computed), followed by one zero byte.
std::string ReplyBody(uint32_t userId, uint32_t sequence, uint32_t requestType,
                      const std::string& payload);

// The message a client sent, from a request head "GET <target> HTTP/1.1...";
// the target in origin or absolute form. False when it holds no message text
// the codec decodes.
bool MessageOfRequest(const std::string& head, velmo::MessageHeader* header,
                      std::string* payload);

}  // namespace testsupport
