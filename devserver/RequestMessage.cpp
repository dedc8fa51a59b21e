// Request texts to headers and payloads, reply payloads to reply bodies.
#include "devserver/RequestMessage.h"

#include <ctime>
#include <new>

#include "exchange/Checksum.h"

namespace devserver {

// Converts between message texts and payloads with the velmo codec. Decoding separates texts
// without a usable header from those whose payload fails its checksum, so a caller can still
// answer the latter; EncodeReplyBody takes the header to copy its identifying fields from.
TextVerdict DecodeRequestText(const std::string& text, RequestMessage* message) {
  if (text.size() > 0xFFFFFFFFu) return TextVerdict::kUndecodable;
  unsigned char* payload = nullptr;
  uint32_t length = 0;
  if (velmo::DecodeMessage(text.data(), static_cast<uint32_t>(text.size()), &message->header,
                           &payload, &length) != 1) {
    return TextVerdict::kUndecodable;
  }
  // The codec allocated this buffer, so it is copied first and then released here with operator
  // delete.
  message->payload.assign(reinterpret_cast<const char*>(payload), length);
  ::operator delete(payload);
  uint32_t checksum = 0;
  // The checksum is computed over the decoded payload and compared with the one the header
  // carries.
  if (velmo::ComputeChecksum(message->payload.data(), length, &checksum) != 1 ||
      checksum != message->header.checksum) {
    return TextVerdict::kDamaged;  // an empty payload has no checksum
  }
  return TextVerdict::kSound;
}

bool EncodeReplyBody(const velmo::MessageHeader& request, const std::string& payload,
                     std::string* body) {
  // Fields not set below stay zero when passed to the encoder.
  velmo::MessageHeader reply{};
  reply.payloadLength = static_cast<uint32_t>(payload.size());
  reply.userId = request.userId;
  reply.sequence = request.sequence;
  reply.requestType = request.requestType;
  reply.timestamp = static_cast<int32_t>(static_cast<uint32_t>(std::time(nullptr)));
  char* text = nullptr;
  uint32_t textSize = 0;
  if (velmo::EncodeMessage(&reply, reinterpret_cast<const unsigned char*>(payload.data()),
                           reply.payloadLength, &text, &textSize) != 1) {
    // On failure the body is left untouched.
    return false;
  }
  body->assign(text, textSize);  // the terminating zero is the one byte after the text
  ::operator delete(text);
  return true;
}

}  // namespace devserver
