// What every backend of the HTTP client checks and does alike, as
// HttpRequest.h promises it: the host rule, the object as it goes on the
// wire, and the timeouts.
#pragma once

#include <cstddef>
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

// The header block of a response is bounded as libcurl bounds it (a line of
// CURL_MAX_HTTP_HEADER, its limit on a response's headers in all): a longer
// line, or more in all, fails the request with
// ERROR_HTTP_INVALID_SERVER_RESPONSE (kErrorHttpInvalidServerResponse).
inline constexpr size_t kMaxHeaderLineBytes = 100 * 1024;
inline constexpr size_t kMaxHeaderBlockBytes = 300 * 1024;

// Whether `headers`, lines ended by "\r\n" or "\n", keeps both bounds.
bool HeaderBlockWithinLimits(const std::string& headers);

// A response's header block must be whole within the receive timeout and
// kHeaderBlockGraceMs of its request going out, however it trickles in: past
// it the request fails with ERROR_HTTP_INVALID_SERVER_RESPONSE. The receive
// timeout itself counts the time without a byte (12002), which a server
// sending a header line now and then never reaches; the grace makes a block
// that stops coming end with that timeout first, on both builds, whatever the
// moment its last byte came.
inline constexpr uint32_t kHeaderBlockGraceMs = 2000;

// The automatic redirects a request follows. The next one fails the request
// with ERROR_HTTP_REDIRECT_FAILED (kErrorHttpRedirectFailed), as does one to
// a scheme other than http and https.
inline constexpr long kMaxRedirects = 10;

// Whether a redirect to `target`, a URI reference (RFC 3986 4.1), stays on
// http or https: a relative reference does, an absolute one when its scheme
// is one of the two, in any case (RFC 3986 3.1).
bool RedirectStaysOnTheWeb(const std::string& target);

}  // namespace velmo
