// velmo register, velmo stats, velmo guess: one request to the application
// server each, printing the result, the status and the reply payload.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "tools/velmo/Command.h"
#include "tools/velmo/Verbose.h"
#include "velmo/VelmoBrowser.h"

namespace velmocli {
namespace {

using RequestFunction = int32_t (*)(const unsigned char*, uint32_t, unsigned char**, uint32_t*,
                                    uint32_t*);

// PAYLOAD is a text, @FILE (the file's bytes) or --hex HEX.
bool ReadPayload(const Command& self, const CommandLine& line, std::vector<unsigned char>* payload,
                 int* exitCode) {
  const std::string* hex = line.Value("hex");
  if (line.operands.size() != (hex != nullptr ? 0u : 1u)) {
    *exitCode = UsageError(self, "expected one PAYLOAD: TEXT, @FILE or --hex HEX");
    return false;
  }
  if (hex != nullptr) {
    if (ParseHex(*hex, payload)) return true;
    *exitCode = UsageError(self, "not an even-length hex text: " + *hex);
    return false;
  }
  const std::string& text = line.operands[0];
  if (text.size() > 1 && text[0] == '@') {
    std::ifstream file(text.substr(1), std::ios::binary);
    if (!file) {
      std::fprintf(stderr, "velmo: cannot read %s\n", text.c_str() + 1);
      *exitCode = kExitFailure;
      return false;
    }
    payload->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return true;
  }
  payload->assign(text.begin(), text.end());
  return true;
}

// Accepts ASCII 0x20 to 0x7E, newline and tab. A carriage return or a byte from 0x80 up makes the
// whole reply print as hex. Length 0 gives true, so the caller tests for it separately.
bool IsPrintable(const unsigned char* bytes, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) {
    const unsigned char c = bytes[i];
    if ((c < 0x20 || c > 0x7E) && c != '\n' && c != '\t') return false;
  }
  return true;
}

int RunRequest(const char* name, const char* function, RequestFunction request,
               const CommandLine& line) {
  const Command& self = CommandNamed(name);
  std::vector<unsigned char> payload;
  int exitCode = kExitOk;
  if (!ReadPayload(self, line, &payload, &exitCode)) return exitCode;

  unsigned char* reply = nullptr;
  uint32_t replyLength = 0;
  uint32_t status = 0;
  const int32_t result = request(payload.data(), static_cast<uint32_t>(payload.size()), &reply,
                                 &replyLength, &status);
  std::printf("result: %s\nstatus: %u\n", DescribeResult(result).c_str(), status);
  if (reply == nullptr) {
    std::printf("reply: none\n");
  } else if (replyLength > 0 && IsPrintable(reply, replyLength)) {
    std::printf("reply (text): %.*s\n", static_cast<int>(replyLength), reinterpret_cast<char*>(reply));
  } else {
    std::printf("reply (hex): %s\n", ToHex(reply, replyLength).c_str());
  }
  if (result == 0 && request == VelmoBrowserSendUserRegistration) {
    uint32_t userId = 0;
    for (int i = 3; i >= 0; --i) userId = (userId << 8) | reply[i];  // 4 bytes on success
    std::printf("user id: %u\n", userId);
  }
  ::operator delete(reply);
  std::fflush(stdout);  // the report first, then its detail
  PrintFailureDetail(result, status);
  return ReportResult(function, result);
}

}  // namespace

int RunRegister(const CommandLine& line) {
  return RunRequest("register", "VelmoBrowserSendUserRegistration",
                    VelmoBrowserSendUserRegistration, line);
}

int RunStats(const CommandLine& line) {
  return RunRequest("stats", "VelmoBrowserSendUserStatistics", VelmoBrowserSendUserStatistics,
                    line);
}

int RunGuess(const CommandLine& line) {
  return RunRequest("guess", "VelmoBrowserGuessUserServers", VelmoBrowserGuessUserServers, line);
}

}  // namespace velmocli
