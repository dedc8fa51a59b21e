// libFuzzer target: Decode6 on any characters. Odd first bytes map the rest
// onto the alphabet, so that long valid texts are reached too; a text that
// decodes must encode back to itself (the 6-bit mapping is one-to-one).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "exchange/Codec.h"
#include "frame/CodecAlphabet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool mapped = (data[0] & 1) != 0;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (mapped) {
    for (char& c : text) c = velmo::CodecAlphabet()[static_cast<unsigned char>(c) & 63];
  }
  const auto count = static_cast<uint32_t>(text.size());
  // Exactly sized, so that ASan sees any write beyond count / 4 * 3.
  std::vector<unsigned char> bytes(count / 4 * 3);
  const auto bytesSize = static_cast<uint32_t>(bytes.size());
  const int decoded = velmo::Decode6(text.data(), count, bytes.data(), bytesSize);
  if (count % 4 != 0 || count == 0) {
    if (decoded) __builtin_trap();
    return 0;
  }
  if (mapped && !decoded) __builtin_trap();
  if (decoded) {
    std::string again(count, '\0');
    if (!velmo::Encode6(bytes.data(), bytesSize, again.data(), count) || again != text) __builtin_trap();
  }
  return 0;
}
