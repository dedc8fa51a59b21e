// Reading request texts and writing reply bodies with the library's codec.
#pragma once

#include <string>

#include "exchange/Codec.h"

namespace devserver {

enum class TextVerdict {
  kUndecodable,  // not a message text at all: no header to answer to
  kDamaged,      // a header, but its length or checksum does not fit (server code -3)
  kSound,
};

struct RequestMessage {
  velmo::MessageHeader header{};
  std::string payload;
};

// Decodes a message text. The header is filled for kDamaged and kSound.
// A text is damaged when the payload length does not account for the decoded
// bytes up to at most two pad bytes, when the payload is empty, or when the
// checksum does not match.
TextVerdict DecodeRequestText(const std::string& text, RequestMessage* message);

// A reply body: the message text answering `request` (same user id, sequence
// number and request type, the current time), followed by one zero byte.
// False when the payload is empty or an allocation failed.
bool EncodeReplyBody(const velmo::MessageHeader& request, const std::string& payload,
                     std::string* body);

// The 4-byte little-endian payload of a value (a user id, a server code).
std::string LittleEndianBytes(uint32_t value);

}  // namespace devserver
