// Request texts to headers and payloads, reply payloads to reply bodies.
#include "devserver/RequestMessage.h"

#include <ctime>
#include <new>
#include <vector>

#include "exchange/Checksum.h"

namespace devserver {
namespace {

uint32_t Field(const unsigned char* bytes, int index) {
  const unsigned char* p = bytes + 4 * index;
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

}  // namespace

std::string LittleEndianBytes(uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
  return bytes;
}

TextVerdict DecodeRequestText(const std::string& text, RequestMessage* message) {
  uint32_t headerPadded = 0;
  uint32_t shortestText = 0;
  velmo::EncodedSizes(velmo::kHeaderSize, &headerPadded, &shortestText);
  if (text.size() < shortestText || text.size() % 4 != 0 || text.size() > 0xFFFFFFF0u) {
    return TextVerdict::kUndecodable;
  }
  const uint32_t textLength = static_cast<uint32_t>(text.size());
  const uint32_t decodedLength = textLength / 4 * 3;
  std::vector<unsigned char> bytes(decodedLength);
  if (velmo::Decode6(text.data(), textLength, bytes.data(), decodedLength) != 1 ||
      velmo::UnscrambleBytes(bytes.data(), decodedLength, bytes.data(), decodedLength) != 1) {
    return TextVerdict::kUndecodable;
  }
  velmo::MessageHeader& header = message->header;
  header.checksum = Field(bytes.data(), 0);
  header.payloadLength = Field(bytes.data(), 1);
  header.userId = Field(bytes.data(), 2);
  header.sequence = Field(bytes.data(), 3);
  header.requestType = Field(bytes.data(), 4);
  header.timestamp = static_cast<int32_t>(Field(bytes.data(), 5));

  const uint32_t available = decodedLength - velmo::kHeaderSize;
  if (header.payloadLength == 0 || header.payloadLength > available) return TextVerdict::kDamaged;
  uint32_t padded = 0;
  uint32_t expectedText = 0;
  velmo::EncodedSizes(velmo::kHeaderSize + header.payloadLength, &padded, &expectedText);
  if (padded != decodedLength) return TextVerdict::kDamaged;  // bytes beyond the padding

  const unsigned char* payload = bytes.data() + velmo::kHeaderSize;
  uint32_t checksum = 0;
  if (velmo::ComputeChecksum(payload, header.payloadLength, &checksum) != 1 ||
      checksum != header.checksum) {
    return TextVerdict::kDamaged;
  }
  message->payload.assign(reinterpret_cast<const char*>(payload), header.payloadLength);
  return TextVerdict::kSound;
}

bool EncodeReplyBody(const velmo::MessageHeader& request, const std::string& payload,
                     std::string* body) {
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
    return false;
  }
  body->assign(text, textSize);  // the terminating zero is the one byte after the text
  ::operator delete(text);
  return true;
}

}  // namespace devserver
