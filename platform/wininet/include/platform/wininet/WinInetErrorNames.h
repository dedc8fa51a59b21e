// The WinINet error numbers that the library hands out (the status of
// E_NET_EXCEPTION, a cookie store result), with their WinINet names and
// meanings, for programs that explain them to a person (the velmo CLI).
#pragma once

#include <cstdint>

#include "platform/wininet/WinInetErrors.h"

namespace velmo {

struct InternetErrorInfo {
  uint32_t number;
  const char* name;
  const char* meaning;
};

inline constexpr InternetErrorInfo kInternetErrorCatalogue[] = {
    {kErrorInternetTimeout, "ERROR_INTERNET_TIMEOUT",
     "the server did not answer in time (connect or receive timeout)"},
    {kErrorInternetInternalError, "ERROR_INTERNET_INTERNAL_ERROR",
     "the HTTP client failed inside itself"},
    {kErrorInternetInvalidUrl, "ERROR_INTERNET_INVALID_URL", "the address is not a valid URL"},
    {kErrorInternetUnrecognizedScheme, "ERROR_INTERNET_UNRECOGNIZED_SCHEME",
     "the address's scheme is not http or https"},
    {kErrorInternetNameNotResolved, "ERROR_INTERNET_NAME_NOT_RESOLVED",
     "the server's (or the proxy's) host name was not found"},
    {kErrorInternetOperationCancelled, "ERROR_INTERNET_OPERATION_CANCELLED",
     "the transfer was cancelled, or its connection closed before the response was complete"},
    {kErrorInternetCannotConnect, "ERROR_INTERNET_CANNOT_CONNECT",
     "no connection to the server (or the proxy) could be made"},
    {kErrorInternetConnectionAborted, "ERROR_INTERNET_CONNECTION_ABORTED",
     "the connection was ended before the response was complete"},
    {kErrorInternetConnectionReset, "ERROR_INTERNET_CONNECTION_RESET",
     "the server reset the connection"},
    {kErrorHttpInvalidServerResponse, "ERROR_HTTP_INVALID_SERVER_RESPONSE",
     "the server's response could not be read as HTTP"},
    {kErrorHttpRedirectFailed, "ERROR_HTTP_REDIRECT_FAILED",
     "a redirect could not be followed (too many, or to another scheme)"},
};

// The entry for a number, or null when the library never hands it out.
inline const InternetErrorInfo* FindInternetError(uint32_t number) {
  for (const InternetErrorInfo& info : kInternetErrorCatalogue) {
    if (info.number == number) return &info;
  }
  return nullptr;
}

}  // namespace velmo
