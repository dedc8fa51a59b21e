// libFuzzer target: DecodeMessage followed by VerifyReply on any reply text.
// The first input byte picks how the rest becomes a text, so that the
// fuzzer also gets past the alphabet and reaches the header checks:
//   0: the bytes as they are;
//   1: every byte mapped onto the alphabet (valid characters, random header);
//   2: a genuine message built from the bytes, then one character changed.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "exchange/Codec.h"
#include "frame/CodecAlphabet.h"

namespace {

uint32_t Take32(const uint8_t*& data, size_t& size) {
  uint32_t v = 0;
  for (int i = 0; i < 4 && size > 0; ++i, ++data, --size) v |= uint32_t{*data} << (8 * i);
  return v;
}

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// Runs both operations and checks what they hand out.
void DecodeAndVerify(const char* text, uint32_t length, uint32_t userId, uint32_t sequence,
                     uint32_t type) {
  velmo::MessageHeader header{};
  unsigned char* payload = nullptr;
  uint32_t payloadLength = 0;
  if (velmo::DecodeMessage(text, length, &header, &payload, &payloadLength)) {
    Check(payload != nullptr && payloadLength == header.payloadLength);
    Check(payloadLength <= length / 4 * 3 - velmo::kHeaderSize);
    ::operator delete(payload);
  } else {
    Check(payload == nullptr && payloadLength == 0);
  }
  payload = nullptr;
  if (velmo::VerifyReply(text, length, userId, sequence, type, &payload, &payloadLength)) {
    Check(payload != nullptr && payloadLength > 0);
    ::operator delete(payload);
  } else {
    Check(payload == nullptr && payloadLength == 0);
  }
}

// Mode 2: encoding, then verifying with the request's fields, gives back the
// payload; after one change of character the checks above still hold.
void GenuineThenDamaged(const uint8_t* data, size_t size) {
  velmo::MessageHeader header{};
  header.userId = Take32(data, size);
  header.sequence = Take32(data, size);
  header.requestType = Take32(data, size);
  header.timestamp = static_cast<int32_t>(Take32(data, size));
  const uint32_t where = Take32(data, size);
  const char replacement = size > 0 ? static_cast<char>(*data) : 'D';
  if (size > 0) {
    ++data;
    --size;
  }
  if (size == 0) return;
  header.payloadLength = static_cast<uint32_t>(size);
  char* text = nullptr;
  uint32_t textSize = 0;
  Check(velmo::EncodeMessage(&header, data, header.payloadLength, &text, &textSize) == 1);
  const uint32_t length = textSize - 1;

  unsigned char* payload = nullptr;
  uint32_t payloadLength = 0;
  Check(velmo::VerifyReply(text, length, header.userId, header.sequence, header.requestType, &payload,
                           &payloadLength) == 1);
  Check(payloadLength == size && std::memcmp(payload, data, size) == 0);
  ::operator delete(payload);

  text[where % length] = replacement;
  DecodeAndVerify(text, length, header.userId, header.sequence, header.requestType);
  ::operator delete(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0] % 3;
  ++data;
  --size;
  if (mode == 2) {
    GenuineThenDamaged(data, size);
    return 0;
  }
  const uint32_t userId = Take32(data, size) & 3;  // small ids: sometimes 0, sometimes a match
  const uint32_t sequence = Take32(data, size);
  const uint32_t type = Take32(data, size);
  std::string text(reinterpret_cast<const char*>(data), size);
  if (mode == 1) {
    for (char& c : text) c = velmo::CodecAlphabet()[static_cast<unsigned char>(c) & 63];
  }
  DecodeAndVerify(text.data(), static_cast<uint32_t>(text.size()), userId, sequence, type);
  return 0;
}
