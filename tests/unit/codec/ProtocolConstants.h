// The protocol constants as docs/protocol.md publishes them, and helpers that
// build message texts from raw plain bytes, for the codec tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "exchange/Codec.h"

namespace codectest {

// Copied from docs/protocol.md, not from the library's sources: a change on
// either side makes the known-answer tests fail.
inline const std::string kDocumentedAlphabet =
    "De2TAiKxJ9VtL-FpwG3WOdqzbC0sa41NruSUhlRZBc8o5YXMvkQgyPjI7EnHfm6_";
inline constexpr char kDocumentedPermutation[] = "36057142";

using Bytes = std::vector<unsigned char>;

// The 24 header bytes, little-endian, as they stand on the wire.
inline Bytes HeaderBytes(const velmo::MessageHeader& h) {
  Bytes out;
  for (uint32_t field : {h.checksum, h.payloadLength, h.userId, h.sequence, h.requestType,
                         static_cast<uint32_t>(h.timestamp)}) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(field >> (8 * i)));
  }
  return out;
}

// Pads `plain` with zero bytes to a multiple of 3, scrambles it and writes it
// as text: a message text with whatever header the bytes hold, valid or not.
inline std::string TextOfPlain(Bytes plain) {
  while (plain.size() % 3 != 0) plain.push_back(0);
  Bytes scrambled(plain.size());
  velmo::ScrambleBytes(plain.data(), static_cast<uint32_t>(plain.size()), scrambled.data(),
                       static_cast<uint32_t>(scrambled.size()));
  std::string text(plain.size() / 3 * 4, '?');
  velmo::Encode6(scrambled.data(), static_cast<uint32_t>(scrambled.size()), text.data(),
                 static_cast<uint32_t>(text.size()));
  return text;
}

}  // namespace codectest
