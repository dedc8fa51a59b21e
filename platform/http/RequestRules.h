// What every backend of the HTTP client checks and does alike, as
// HttpRequest.h promises it: the host rule, the object as it goes on the
// wire, and the timeouts.
#pragma once

#include <cstdint>
#include <string>

namespace velmo {

// Throws InternetException(kErrorInternetNameNotResolved) for a host that is
// not a registered name of ASCII letters, digits, '-', '.' and '_' or an
// IPv6 literal in brackets (RFC 3986 3.2.2), of at most 255 bytes (RFC 1035
// 2.3.4): no host text can turn into user information, a port or a path, or
// reach the wire changed (encoded again, or in its IDNA form).
void CheckHostName(const std::string& host);

// The object (a path from its "/", optionally with a query) as it goes on
// the wire: controls, space, '#' and bytes beyond ASCII percent-encoded
// (RFC 9112 3.2, RFC 3986 2.1, upper-case digits), every other byte as it
// is. Throws InternetException(kErrorInternetInvalidUrl) for an object that
// is not a path, or that with `host` is longer than kMaxRequestAddressLength.
std::string WireObject(const std::string& host, const std::string& object);

// The connect or receive timeout in milliseconds from the environment
// variable `name`: 60 s when it is unset, empty, zero or malformed.
uint32_t TimeoutSetting(const char* name);

// The automatic redirects a request follows. The next one fails the request
// with ERROR_HTTP_REDIRECT_FAILED (kErrorHttpRedirectFailed), as does one to
// a scheme other than http and https.
inline constexpr long kMaxRedirects = 10;

// Whether a redirect to `target`, a URI reference (RFC 3986 4.1), stays on
// http or https: a relative reference does, an absolute one when its scheme
// is one of the two, in any case (RFC 3986 3.1).
bool RedirectStaysOnTheWeb(const std::string& target);

}  // namespace velmo
