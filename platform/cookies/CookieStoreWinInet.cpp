// The cookie operations on Windows: WinINet's own cookie store, shared with
// the user's other WinINet programs, through InternetSetCookieA and
// InternetGetCookieA. WinINet applies its own cookie rules; this file only
// holds the calls to the buffer contract of platform/cookies/CookieStore.h.
#include <windows.h>
#include <wininet.h>

// wininet.h names the A or W function by these macros; the operations below
// are this library's own.
#undef InternetSetCookie
#undef InternetGetCookie

#include <cstring>

#include "platform/cookies/CookieStore.h"

namespace velmo {
namespace {

// The error of a call that returned FALSE. A failure without an error number
// is reported as WinINet's internal error rather than as success.
uint32_t LastCookieError() {
  const DWORD error = GetLastError();
  return error != 0 ? static_cast<uint32_t>(error) : kCookieErrorStoreFailed;
}

}  // namespace

uint32_t InternetSetCookie(const char* url, const char* name, const char* data) {
  // A null name would make WinINet read `data` as "name=value".
  if (url == nullptr || name == nullptr || data == nullptr) return kCookieErrorInvalidParameter;
  return InternetSetCookieA(url, name, data) ? 0 : LastCookieError();
}

uint32_t InternetGetCookie(const char* url, const char* name, char* data, uint32_t* size) {
  // WinINet dereferences a null size (Wine crashes on it).
  if (url == nullptr || size == nullptr) return kCookieErrorInvalidParameter;
  DWORD room = *size;
  if (!InternetGetCookieA(url, name, data, &room)) {
    const uint32_t error = LastCookieError();
    if (error == kCookieErrorInsufficientBuffer) *size = room;
    return error;
  }
  // Without a buffer WinINet succeeds and reports the bytes needed; the
  // contract makes that the too-small-buffer case.
  if (data == nullptr) {
    *size = room;
    return kCookieErrorInsufficientBuffer;
  }
  // WinINet counts the terminating zero in the length it reports; the
  // contract gives the text's length.
  *size = static_cast<uint32_t>(strnlen(data, *size));
  return 0;
}

}  // namespace velmo
