// Reply bodies and request messages for tests, through the codec.
#include "tests/support/ProtocolMessages.h"

#include <new>
#include <stdexcept>

namespace testsupport {

// Builds and takes apart application server messages with the library's own codec, so tests need
// no second copy of the format. ReplyBody fills a header and encodes it with the payload;
// MessageOfRequest cuts the query out of a request line and decodes it. In both, the codec
// allocates the result, which is copied into a string and then freed with ::operator delete.
std::string ReplyBody(uint32_t userId, uint32_t sequence, uint32_t requestType,
                      const std::string& payload) {
  velmo::MessageHeader header{};
  header.payloadLength = static_cast<uint32_t>(payload.size());
  header.userId = userId;
  header.sequence = sequence;
  header.requestType = requestType;
  header.timestamp = 1700000000;
  char* text = nullptr;
  uint32_t size = 0;
  if (velmo::EncodeMessage(&header, reinterpret_cast<const unsigned char*>(payload.data()),
                           header.payloadLength, &text, &size) != 1) {
    throw std::invalid_argument("a reply needs a payload");
  }
  std::string body(text, size);  // the text and its terminating zero
  ::operator delete(text);
  return body;
}

bool MessageOfRequest(const std::string& head, velmo::MessageHeader* header,
                      std::string* payload) {
  const std::size_t question = head.find('?');
  // In "GET /x?abc HTTP/1.1" the question mark is at 6 and the next space at 10, which leaves the
  // 3 characters "abc".
  const std::size_t end = head.find(' ', question);
  if (question == std::string::npos || end == std::string::npos) return false;
  const std::string text = head.substr(question + 1, end - question - 1);
  unsigned char* bytes = nullptr;
  uint32_t length = 0;
  if (velmo::DecodeMessage(text.data(), static_cast<uint32_t>(text.size()), header, &bytes,
                           &length) != 1) {
    return false;
  }
  payload->assign(reinterpret_cast<char*>(bytes), length);
  ::operator delete(bytes);
  return true;
}

}  // namespace testsupport
