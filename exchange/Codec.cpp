// Message texts: sealing, scrambling and encoding a request; decoding a reply
// and checking it against the request it answers.
#include "exchange/Codec.h"

#include <cstring>
#include <new>

#include "exchange/Checksum.h"
#include "exchange/LittleEndian.h"

namespace velmo {
namespace {

// The largest payload whose text size, terminating zero included, still fits
// 32 bits: the padded length may reach 3 * (2^30 - 1).
constexpr uint32_t kMaxPayloadLength = 3u * ((1u << 30) - 1) - kHeaderSize;

// Returns null instead of throwing, so that callers can report a lack of memory as 0.
void* Allocate(uint32_t size) { return ::operator new(size, std::nothrow); }

// The offsets are the wire layout and must stay in step with ReadHeader.
void WriteHeader(const MessageHeader& header, unsigned char* p) {
  StoreLittleEndian(header.checksum, p);
  StoreLittleEndian(header.payloadLength, p + 4);
  StoreLittleEndian(header.userId, p + 8);
  StoreLittleEndian(header.sequence, p + 12);
  StoreLittleEndian(header.requestType, p + 16);
  StoreLittleEndian(static_cast<uint32_t>(header.timestamp), p + 20);
}

MessageHeader ReadHeader(const unsigned char* p) {
  MessageHeader header{};
  header.checksum = LoadLittleEndian(p);
  header.payloadLength = LoadLittleEndian(p + 4);
  header.userId = LoadLittleEndian(p + 8);
  header.sequence = LoadLittleEndian(p + 12);
  header.requestType = LoadLittleEndian(p + 16);
  header.timestamp = static_cast<int32_t>(LoadLittleEndian(p + 20));
  return header;
}

}  // namespace

// The outer % 3 keeps a length that is already a multiple of 3 unpadded: 24 stays 24 and gives 32
// characters, while 25 gets 2 more bytes, 27 in all, and gives 36 characters.
void EncodedSizes(uint32_t length, uint32_t* paddedLength, uint32_t* textLength) {
  // 2^32 - 1 is a multiple of 3, so the padded length never wraps.
  const uint32_t padded = length + (3 - length % 3) % 3;
  *paddedLength = padded;
  *textLength = padded / 3 * 4;
}

int EncodeMessage(MessageHeader* header, const unsigned char* payload, uint32_t payloadLength,
                  char** text, uint32_t* textSize) {
  if (header == nullptr || text == nullptr || textSize == nullptr) return 0;
  // Checked before the header size is added, so that neither that sum nor textLength + 1 below can
  // wrap.
  if (payloadLength > kMaxPayloadLength) return 0;
  uint32_t padded = 0;
  uint32_t textLength = 0;
  EncodedSizes(kHeaderSize + payloadLength, &padded, &textLength);

  uint32_t checksum = 0;
  // Also turns away a null or empty payload before anything is allocated. The checksum covers
  // neither header nor padding.
  if (!ComputeChecksum(payload, payloadLength, &checksum)) return 0;
  header->checksum = checksum;

  auto* plain = static_cast<unsigned char*>(Allocate(padded));
  if (plain == nullptr) return 0;
  WriteHeader(*header, plain);
  std::memcpy(plain + kHeaderSize, payload, payloadLength);
  // Zeroes the 0 to 2 padding bytes, which are scrambled and encoded with the rest; the receiver
  // drops them by going by the header's payloadLength.
  std::memset(plain + kHeaderSize + payloadLength, 0, padded - kHeaderSize - payloadLength);
  ScrambleBytes(plain, padded, plain, padded);

  auto* out = static_cast<char*>(Allocate(textLength + 1));
  if (out == nullptr) {
    ::operator delete(plain);
    return 0;
  }
  Encode6(plain, padded, out, textLength);
  out[textLength] = '\0';
  ::operator delete(plain);
  *text = out;
  *textSize = textLength + 1;
  return 1;
}

int DecodeMessage(const char* text, uint32_t textLength, MessageHeader* header,
                  unsigned char** payload, uint32_t* payloadLength) {
  if (header == nullptr || payload == nullptr || payloadLength == nullptr) return 0;
  *payload = nullptr;
  *payloadLength = 0;
  uint32_t bareHeaderPadded = 0;
  uint32_t bareHeaderText = 0;
  EncodedSizes(kHeaderSize, &bareHeaderPadded, &bareHeaderText);
  // The minimum of 32 characters guarantees at least 24 decoded bytes, which ReadHeader and the
  // subtraction from plainLength below rely on.
  if (text == nullptr || textLength < bareHeaderText || textLength % 4 != 0) return 0;

  // Dividing first keeps the product within 32 bits.
  const uint32_t plainLength = textLength / 4 * 3;
  auto* plain = static_cast<unsigned char*>(Allocate(plainLength));
  if (plain == nullptr) return 0;
  if (!Decode6(text, textLength, plain, plainLength)) {
    ::operator delete(plain);
    return 0;
  }
  UnscrambleBytes(plain, plainLength, plain, plainLength);

  const MessageHeader decoded = ReadHeader(plain);
  const uint32_t length = decoded.payloadLength;
  // The length comes from the text and may be any 32-bit value, so it is compared with the room
  // left; adding the header size to it could wrap. For example, 36 characters decode to 27 bytes,
  // so lengths 0 to 3 pass. Leftover bytes are not examined, and the checksum is left to
  // VerifyReply.
  if (length > plainLength - kHeaderSize) {
    ::operator delete(plain);
    return 0;
  }
  // A zero length still gets a buffer of its own, so that every success
  // hands the receiver something to release.
  auto* out = static_cast<unsigned char*>(Allocate(length));
  if (out == nullptr) {
    ::operator delete(plain);
    return 0;
  }
  if (length != 0) std::memcpy(out, plain + kHeaderSize, length);
  ::operator delete(plain);
  *header = decoded;
  *payload = out;
  *payloadLength = length;
  return 1;
}

int VerifyReply(const char* text, uint32_t textLength, uint32_t userId, uint32_t sequence,
                uint32_t requestType, unsigned char** payload, uint32_t* payloadLength) {
  if (payload == nullptr || payloadLength == nullptr) return 0;
  *payload = nullptr;
  *payloadLength = 0;
  MessageHeader header{};
  unsigned char* decoded = nullptr;
  uint32_t decodedLength = 0;
  // A failed decode has allocated nothing that remains to be released, and the caller's outputs
  // are already null and 0.
  if (!DecodeMessage(text, textLength, &header, &decoded, &decodedLength)) return 0;
  // A request sent with user id 0 accepts whatever id the reply carries; request type and sequence
  // must match in either case.
  uint32_t checksum = 0;
  // An empty payload has no checksum: ComputeChecksum refuses it.
  const bool accepted = ComputeChecksum(decoded, decodedLength, &checksum) &&
                        checksum == header.checksum &&
                        (userId == 0 || header.userId == userId) &&
                        header.requestType == requestType && header.sequence == sequence;
  // The decoded buffer still belongs to this function until the reply is accepted, even when its
  // length is 0, so a rejection must release it.
  if (!accepted) {
    ::operator delete(decoded);
    return 0;
  }
  *payload = decoded;
  *payloadLength = decodedLength;
  return 1;
}

}  // namespace velmo
