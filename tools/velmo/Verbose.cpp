// The --verbose report: the wire observer of libvelmo_internal on Linux,
// WinINet's message table on Windows.
#include "tools/velmo/Verbose.h"

#include <cstdio>
#include <string>

#ifdef _WIN32
#  include <windows.h>
#else
#  include "platform/diagnostics/Diagnostics.h"
#endif
#include "velmo/VelmoBrowser.h"

namespace velmocli {
namespace {

bool verbose = false;

#ifndef _WIN32
// Each line of a head, "> " for what was sent and "< " for what came back,
// without its line end; the blank line that ends a head is left out.
void PrintWire(velmo::WireDirection direction, const char* text, std::size_t length) {
  const char* mark = direction == velmo::WireDirection::kSent ? "> " : "< ";
  const std::string head(text, length);
  std::size_t start = 0;
  while (start < head.size()) {
    std::size_t end = head.find('\n', start);
    if (end == std::string::npos) end = head.size();
    std::size_t stop = end;
    if (stop > start && head[stop - 1] == '\r') --stop;
    if (stop > start) {
      std::fprintf(stderr, "%s%.*s\n", mark, static_cast<int>(stop - start), &head[start]);
    }
    start = end + 1;
  }
}
#endif

// The native detail of the failure, or empty.
std::string NativeDetail([[maybe_unused]] int32_t result, [[maybe_unused]] uint32_t status) {
#ifdef _WIN32
  // The status of E_NET_EXCEPTION is WinINet's error number, whose message
  // is in wininet.dll's message table.
  if (result != E_NET_EXCEPTION || status == 0) return {};
  HMODULE wininet = GetModuleHandleA("wininet.dll");
  char text[512] = {};
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      wininet, status, 0, text, sizeof text, nullptr);
  std::string message(text, length);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  return message.empty() ? std::string() : "WinINet " + std::to_string(status) + ": " + message;
#else
  return velmo::LastFailureDetail();
#endif
}

}  // namespace

void EnableVerbose() {
  verbose = true;
#ifndef _WIN32
  velmo::SetWireObserver(&PrintWire);
#endif
}

void PrintFailureDetail(int32_t result, uint32_t status) {
  if (!verbose || result == 0) return;
  const std::string detail = NativeDetail(result, status);
  if (!detail.empty()) std::fprintf(stderr, "velmo: detail: %s\n", detail.c_str());
}

}  // namespace velmocli
