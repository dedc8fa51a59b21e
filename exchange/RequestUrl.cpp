// BuildRequestUrl: the request address, host then kRequestPath then the
// message text, as one zero-terminated string without scheme, port or
// escaping (every alphabet character may stand unescaped in a query); and
// RequestAddressFits, its length against the transfer's limit.
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "exchange/Codec.h"
#include "frame/Configuration.h"
#include "velmo/VelmoBrowser.h"

namespace velmo {

int32_t BuildRequestUrl(const unsigned char* payload, uint32_t payloadLength,
                        MessageHeader* header, char** address) {
  if (address == nullptr) return E_OUT_OF_MEMORY;
  *address = nullptr;

  char* text = nullptr;
  uint32_t textSize = 0;  // the terminating zero included
  if (!EncodeMessage(header, payload, payloadLength, &text, &textSize)) return E_OUT_OF_MEMORY;

  std::string host;
  try {
    host = AppServerHost();
  } catch (const std::bad_alloc&) {
    ::operator delete(text);
    return E_OUT_OF_MEMORY;
  }
  const std::size_t pathLength = std::strlen(kRequestPath);
  auto* out = static_cast<char*>(::operator new(host.size() + pathLength + textSize, std::nothrow));
  if (out == nullptr) {
    ::operator delete(text);
    return E_OUT_OF_MEMORY;
  }
  std::memcpy(out, host.data(), host.size());
  std::memcpy(out + host.size(), kRequestPath, pathLength);
  std::memcpy(out + host.size() + pathLength, text, textSize);
  ::operator delete(text);
  *address = out;
  return 0;
}

bool RequestAddressFits(uint32_t payloadLength) {
  // Computed in 64 bits: EncodedSizes would wrap for the largest lengths.
  const uint64_t padded = (uint64_t{kHeaderSize} + payloadLength + 2) / 3 * 3;
  const uint64_t textLength = padded / 3 * 4;
  try {
    return AppServerHost().size() + std::strlen(kRequestPath) + textLength <=
           VELMO_MAX_ADDRESS_LENGTH;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace velmo
