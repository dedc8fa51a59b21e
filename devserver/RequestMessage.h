// Reading request texts and writing reply bodies with the library's codec.
#pragma once

#include <string>

#include "exchange/Codec.h"
#include "exchange/LittleEndian.h"

namespace devserver {

enum class TextVerdict {
  kUndecodable,  // not a message text the codec reads: no header to answer to
  kDamaged,      // a header, but an empty payload or one whose checksum differs (-3)
  kSound,
};

struct RequestMessage {
  velmo::MessageHeader header{};
  std::string payload;
};

// Decodes a message text as the client reads a reply: a text of the wrong
// length, with a character outside the alphabet or a payload length beyond
// the decoded bytes is undecodable; bytes after the payload are padding. The
// header is filled for kDamaged and kSound.
TextVerdict DecodeRequestText(const std::string& text, RequestMessage* message);

// A reply body: the message text answering `request` (same user id, sequence
// number and request type, the current time), followed by one zero byte.
// False when the payload is empty or an allocation failed.
bool EncodeReplyBody(const velmo::MessageHeader& request, const std::string& payload,
                     std::string* body);

// The 4-byte little-endian payload of a value (a user id, a server code).
using velmo::LittleEndianBytes;

}  // namespace devserver
