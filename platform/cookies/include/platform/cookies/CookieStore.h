// The user's cookie store: the stand-in for the system's cookie services
// (InternetSetCookieA, InternetGetCookieA). The same store is the process
// cookie jar of every HTTP request (ProcessCookieJar, platform/http).
//
// Cookies with an expiry persist in $XDG_DATA_HOME/velmo/cookies.db, one
// store for all processes of the user; session cookies (no expiry) live as
// long as the process. Each operation returns 0 or a Windows error number, as
// GetLastError() would give it after the Windows call. Thread-safe.
//
// The store holds at most kCookiesPerDomain cookies of one site (a
// registrable domain by the public suffix list: "a.site.example" and
// "b.site.example" share one quota) and kCookiesInStore in all, this
// process's session cookies included (RFC 6265 6.1). Beyond them it evicts
// as RFC 6265 5.3 step 12 says: expired cookies first, then the least
// recently used, where handing a cookie to a request or to InternetGetCookie
// uses it; for the total, the product web site's cookies (its base
// address's site) go only when no other cookie is left. A file over the
// limits (from an earlier version) is brought within them when it is opened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/wininet/WinInetErrors.h"

namespace velmo {

inline constexpr uint32_t kCookieErrorInvalidParameter = 87;     // ERROR_INVALID_PARAMETER
inline constexpr uint32_t kCookieErrorInsufficientBuffer = 122;  // ERROR_INSUFFICIENT_BUFFER
inline constexpr uint32_t kCookieErrorNoMoreItems = 259;         // ERROR_NO_MORE_ITEMS
// The store file is damaged, or is not a regular file of its own (a link, a
// FIFO, a device, a folder). It is left as it is, for the user to inspect or
// remove; it is never re-created over.
inline constexpr uint32_t kCookieErrorStoreDamaged = 1392;       // ERROR_FILE_CORRUPT
// The store cannot be created, opened or written (no home folder,
// permissions, disk full, locked past the wait).
inline constexpr uint32_t kCookieErrorStoreFailed = kErrorInternetInternalError;
inline constexpr uint32_t kCookieErrorInvalidUrl = kErrorInternetInvalidUrl;
inline constexpr uint32_t kCookieErrorUnrecognizedScheme = kErrorInternetUnrecognizedScheme;

inline constexpr std::size_t kCookiesPerDomain = 50;
inline constexpr std::size_t kCookiesInStore = 3000;

// Sets the cookie `name` as a Set-Cookie header from `url` with the value
// and attributes `data` ("value;path=/;expires=Sat, 01-Jan-2050 00:00:00 GMT")
// would set it, by RFC 6265 and by the same rules as a response's cookies.
// An expiry in the past removes the cookie.
// Errors: 87 (null argument, or a text that is not a cookie `url` may set: a
// Domain attribute that the host is not within or that is a public suffix,
// RFC 6265 5.3 steps 5 and 6; control characters; a name and value longer
// than 4096 bytes together), 12005/12006 (not an http or https address),
// 1392, 12004.
uint32_t InternetSetCookie(const char* url, const char* name, const char* data);

// Writes every cookie that `url` receives (RFC 6265 5.4; HttpOnly cookies
// excluded), or only those named `name` when it is not null, as
// "name=value; name2=value2" with a terminating zero into `data`, whose size
// in bytes is `*size`. On success `*size` becomes the text's length without
// the zero. Errors: 122 when the text and its zero do not fit (or `data` is
// null), with `*size` set to the bytes needed; 259 when no cookie matches;
// 87 for a null `url` or `size`; 12005/12006, 1392, 12004 as above.
uint32_t InternetGetCookie(const char* url, const char* name, char* data, uint32_t* size);

// The store's file for the current environment, or empty without a home.
std::string CookieStorePath();
// The same into `path`, reusing its storage: a request works it out anew.
void CookieStorePath(std::string* path);

// "the cookie store ... is damaged" and the like, for messages.
std::string DescribeCookieError(uint32_t error);

}  // namespace velmo
