// The WinINet error numbers that the stand-ins for WinINet's services report:
// the HTTP client in an InternetException, the cookie store as its result.
#pragma once

#include <cstdint>

namespace velmo {

inline constexpr uint32_t kErrorInternetTimeout = 12002;             // ERROR_INTERNET_TIMEOUT
inline constexpr uint32_t kErrorInternetInternalError = 12004;       // ERROR_INTERNET_INTERNAL_ERROR
inline constexpr uint32_t kErrorInternetInvalidUrl = 12005;          // ERROR_INTERNET_INVALID_URL
inline constexpr uint32_t kErrorInternetUnrecognizedScheme = 12006;  // ERROR_INTERNET_UNRECOGNIZED_SCHEME
inline constexpr uint32_t kErrorInternetNameNotResolved = 12007;     // ERROR_INTERNET_NAME_NOT_RESOLVED
inline constexpr uint32_t kErrorInternetOperationCancelled = 12017;  // ERROR_INTERNET_OPERATION_CANCELLED
inline constexpr uint32_t kErrorInternetCannotConnect = 12029;       // ERROR_INTERNET_CANNOT_CONNECT
inline constexpr uint32_t kErrorInternetConnectionAborted = 12030;   // ERROR_INTERNET_CONNECTION_ABORTED
inline constexpr uint32_t kErrorInternetConnectionReset = 12031;     // ERROR_INTERNET_CONNECTION_RESET
inline constexpr uint32_t kErrorHttpInvalidServerResponse = 12152;   // ERROR_HTTP_INVALID_SERVER_RESPONSE
inline constexpr uint32_t kErrorHttpRedirectFailed = 12156;          // ERROR_HTTP_REDIRECT_FAILED

}  // namespace velmo
