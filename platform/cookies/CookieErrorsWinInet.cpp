// The messages of the cookie operations' results on Windows: the system's
// own text for each number (WinINet's are in wininet.dll's message table),
// as the user's other programs word them.
#include <windows.h>

#include <string>

#include "platform/cookies/CookieStore.h"

namespace velmo {
namespace {

// The system's text for the number, without its line break, or empty.
std::string SystemMessage(uint32_t error) {
  char text[512];
  DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  HMODULE wininet = GetModuleHandleA("wininet.dll");
  if (wininet != nullptr) flags |= FORMAT_MESSAGE_FROM_HMODULE;
  DWORD length = FormatMessageA(flags, wininet, error, 0, text, sizeof text, nullptr);
  while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' ||
                        text[length - 1] == ' ' || text[length - 1] == '.')) {
    --length;
  }
  return std::string(text, length);
}

}  // namespace

std::string DescribeCookieError(uint32_t error) {
  const std::string message = SystemMessage(error);
  return message.empty() ? "error " + std::to_string(error) : message;
}

}  // namespace velmo
