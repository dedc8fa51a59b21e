// velmo codec: encodes a message text from header fields and a payload, and
// decodes one back, naming why a text is refused; for debugging the protocol.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "exchange/Checksum.h"
#include "exchange/Codec.h"
#include "exchange/LittleEndian.h"
#include "frame/CodecAlphabet.h"
#include "tools/velmo/Command.h"

namespace velmocli {
namespace {

// A timestamp is 32-bit signed; a value up to 0xFFFFFFFF is taken as its
// bit pattern.
bool ParseInt32(const std::string& text, int32_t* value) {
  // Only a leading minus takes the strtoll path; all other texts go to ParseUint32. So -1 and
  // 4294967295 give the same 32 bits.
  if (!text.empty() && text[0] == '-') {
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    // The end pointer rejects trailing characters as well as a lone "-", where nothing is
    // converted and end stays at the start. No upper bound is tested because a text with a minus
    // sign cannot give a positive number.
    if (errno != 0 || *end != '\0' || parsed < INT32_MIN) return false;
    *value = static_cast<int32_t>(parsed);
    return true;
  }
  uint32_t bits = 0;
  if (!ParseUint32(text, &bits)) return false;
  *value = static_cast<int32_t>(bits);
  return true;
}

int RunEncode(const Command& self, const CommandLine& line) {
  velmo::MessageHeader header{};
  const std::string* hex = line.Value("hex");
  // The operands after "encode": the payload, unless --hex gives it.
  const std::size_t payloads = line.operands.size() - 1 + (hex != nullptr ? 1 : 0);
  if (payloads > 1) return UsageError(self, "give one payload: --hex HEX or PAYLOAD");
  std::vector<unsigned char> payload;
  if (hex != nullptr && !ParseHex(*hex, &payload)) {
    return UsageError(self, "not an even-length hex text: " + *hex);
  }
  if (hex == nullptr && payloads == 1) {
    payload.assign(line.operands[1].begin(), line.operands[1].end());
  }
  const std::string* type = line.Value("type");
  const std::string* user = line.Value("user");
  const std::string* seq = line.Value("seq");
  const std::string* time = line.Value("time");
  if (type == nullptr || user == nullptr || seq == nullptr || time == nullptr) {
    return UsageError(self, "encode needs --type, --user, --seq and --time");
  }
  for (const auto& option : line.options) {
    const std::string& value = option.second;
    bool parsed = true;
    if (option.first == "type") parsed = ParseUint32(value, &header.requestType);
    if (option.first == "user") parsed = ParseUint32(value, &header.userId);
    if (option.first == "seq") parsed = ParseUint32(value, &header.sequence);
    if (option.first == "time") parsed = ParseInt32(value, &header.timestamp);
    if (!parsed) {
      return UsageError(self, "not a 32-bit number for --" + option.first + ": " + value);
    }
  }
  if (payload.empty()) return UsageError(self, "the payload must not be empty");

  header.payloadLength = static_cast<uint32_t>(payload.size());
  char* text = nullptr;
  uint32_t textSize = 0;
  if (!velmo::EncodeMessage(&header, payload.data(), header.payloadLength, &text, &textSize)) {
    std::fprintf(stderr, "velmo: the message could not be encoded\n");
    return kExitFailure;
  }
  std::printf("%s\n", text);
  ::operator delete(text);
  return kExitOk;
}

// Why DecodeMessage refuses `text`, found with the codec's building blocks.
std::string RefusalReason(const std::string& text) {
  // Each 4 characters decode to 3 bytes, so 32 characters give 24, the room taken by the header's
  // six 32-bit fields. The load at offset 4 and the subtraction of kHeaderSize further down rely
  // on this minimum.
  if (text.size() < 32) {
    return "too short: " + std::to_string(text.size()) + " characters, a message text has at least 32";
  }
  if (text.size() % 4 != 0) {
    return "length " + std::to_string(text.size()) + " is not a multiple of 4";
  }
  const int8_t* index = velmo::CodecAlphabetIndex();
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The cast keeps the index in 0 to 255. Where char is signed, byte 0xE9 would otherwise index
    // the table at -23. A negative entry marks a character outside the alphabet.
    if (index[static_cast<unsigned char>(text[i])] < 0) {
      // The longest message, with a 20-digit position, takes about 70 characters, so 96 are
      // enough.
      char reason[96];
      std::snprintf(reason, sizeof reason, "character 0x%02X at position %zu is not in the alphabet",
                    static_cast<unsigned char>(text[i]), i);
      return reason;
    }
  }
  const auto length = static_cast<uint32_t>(text.size());
  // The length is a multiple of 4 by now, so the division is exact: 40 characters give 30 bytes.
  std::vector<unsigned char> plain(length / 4 * 3);
  const auto plainSize = static_cast<uint32_t>(plain.size());
  velmo::Decode6(text.data(), length, plain.data(), plainSize);
  // Source and destination are the same buffer, so the bytes are unscrambled in place.
  velmo::UnscrambleBytes(plain.data(), plainSize, plain.data(), plainSize);
  // This reason is reached by elimination and not tested: the length, the multiple of 4 and the
  // alphabet have passed, which leaves the payload length. The answer therefore only makes sense
  // for a text that DecodeMessage has already refused.
  const uint32_t payloadLength = velmo::LoadLittleEndian(plain.data() + 4);
  return "payloadLength " + std::to_string(payloadLength) + " exceeds the " +
         std::to_string(plainSize - velmo::kHeaderSize) + " bytes after the header";
}

int RunDecode(const Command& self, const CommandLine& line) {
  if (line.operands.size() != 2 || !line.options.empty()) {
    return UsageError(self, "expected 'codec decode TEXT'");
  }
  const std::string& text = line.operands[1];
  velmo::MessageHeader header{};
  unsigned char* payload = nullptr;
  uint32_t payloadLength = 0;
  if (!velmo::DecodeMessage(text.data(), static_cast<uint32_t>(text.size()), &header, &payload,
                            &payloadLength)) {
    std::fprintf(stderr, "velmo: text refused: %s\n", RefusalReason(text).c_str());
    return kExitFailure;
  }
  std::printf("checksum: 0x%08X\npayloadLength: %u\nuserId: %u\nsequence: %u\nrequestType: %u\n"
              "timestamp: %d\npayload: %s\n",
              header.checksum, header.payloadLength, header.userId, header.sequence,
              header.requestType, header.timestamp, ToHex(payload, payloadLength).c_str());
  // The fields are shown either way; a reply whose checksum does not hold
  // would still be refused by the client, so the status says so.
  uint32_t checksum = 0;
  const bool sealed = velmo::ComputeChecksum(payload, payloadLength, &checksum) != 0;
  ::operator delete(payload);
  if (!sealed) {
    std::fprintf(stderr, "velmo: text refused: the payload is empty and has no checksum\n");
    return kExitFailure;
  }
  if (checksum != header.checksum) {
    std::fprintf(stderr, "velmo: text refused: checksum mismatch: the payload gives 0x%08X\n", checksum);
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace

int RunCodec(const CommandLine& line) {
  const Command& self = CommandNamed("codec");
  const Args& args = line.operands;
  if (args.empty()) return UsageError(self, "expected 'codec encode' or 'codec decode'");
  if (args[0] == "encode") return RunEncode(self, line);
  if (args[0] == "decode") return RunDecode(self, line);
  return UsageError(self, "unknown codec command '" + args[0] + "'");
}

}  // namespace velmocli
