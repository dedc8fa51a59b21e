// The HTTP client the transfer runs on: an Internet session, an HTTP
// connection to one host, and a GET request opened on it, with the operations
// and failure signals of the platform's Internet classes and no more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velmo {

// Request flags (the WinINet values).
inline constexpr uint32_t kInternetFlagReload = 0x80000000u;     // INTERNET_FLAG_RELOAD
inline constexpr uint32_t kInternetFlagDontCache = 0x04000000u;  // INTERNET_FLAG_DONT_CACHE
inline constexpr uint32_t kInternetFlagSecure = 0x00800000u;     // INTERNET_FLAG_SECURE: https

inline constexpr uint16_t kHttpPort = 80;
inline constexpr uint16_t kHttpsPort = 443;

// The longest host and object, together, that a request is opened for. With
// every byte of the object percent-encoded, the request head stays within
// libcurl's 1 MiB.
inline constexpr size_t kMaxRequestAddressLength = 256 * 1024;

// What every backend may report, and how:
// - A network failure throws InternetException (InternetException.h) with a
//   WinINet error number. Once an object, or the session or connection it
//   was opened on, has been closed, every further operation on it throws
//   InternetException(kErrorInternetOperationCancelled).
// - An allocation failure throws std::bad_alloc.
// - A null object (OpenInternetSession, GetHttpConnection, OpenGetRequest)
//   or false (Send, QueryInfoStatusCode) means that the platform gave no
//   object or no result without a network failure. The transfer reports
//   each such step with its own result code (no session: E_OUT_OF_MEMORY,
//   as for an allocation; then E_NET_CONNECT, E_NET_OPEN_REQUEST,
//   E_NET_SEND, E_NET_STATUS).
// An operation reports a failure in one of these ways, never in two; a
// backend need not use all of them.
//
// Objects are shared: a transfer may hold one while another thread closes it.
// Close and Cancel may be called from any thread, at any time and more than
// once; every other operation is for one thread at a time. An object's
// platform handles are released by Close, or at the latest when its last
// reference goes.

class HttpRequest {
 public:
  virtual ~HttpRequest() = default;

  // Adds the header "name: value" to the request, before Send. A name or
  // value that holds a line break (or a name that is empty or holds ':')
  // throws kErrorInternetInternalError.
  virtual void AddRequestHeader(const std::string& name, const std::string& value) = 0;

  // Sends the request, follows redirects (http and https, at most 10) and
  // waits for the headers of the final response. Returns true then, false
  // when the platform did not send it; a request is sent once. A failure
  // that comes after those headers, in the same network read or later (a
  // body cut short, a reset, a malformed chunk), is raised by the Read that
  // reaches it, so the status stands.
  virtual bool Send() = 0;

  // The final response's status code; false when no status is known yet.
  virtual bool QueryInfoStatusCode(uint32_t* status) = 0;

  // The body length the final response announced (Content-Length); false
  // when it announced none.
  virtual bool QueryInfoContentLength(uint64_t* length) = 0;

  // The value of the final response's header `name` (any case); false when
  // it has none.
  virtual bool QueryInfoHeader(const std::string& name, std::string* value) = 0;

  // Copies body bytes into `buffer` and blocks until `count` bytes have come
  // or the body has ended. Returns the number copied: fewer than `count` only
  // at the end of the body, 0 once it has ended; a body that fails before its
  // end throws instead. The transfer waits while the caller does not read, so
  // at most one network chunk is held here.
  virtual uint32_t Read(void* buffer, uint32_t count) = 0;

  // Closes the request: a Send or Read blocked in another thread fails
  // promptly with kErrorInternetOperationCancelled. Never throws.
  virtual void Close() noexcept = 0;

  // Closes the request as Close does for its callers, and returns without
  // waiting on anything: releasing the platform's handles may be left to the
  // object's last owner. Never throws.
  virtual void Cancel() noexcept { Close(); }
};

class HttpConnection {
 public:
  virtual ~HttpConnection() = default;

  // Opens a GET request for `object` (a path from its "/", optionally with a
  // query). The object goes on the wire as it is, with only the bytes that no
  // request-target may hold percent-encoded: controls, space, '#' and bytes
  // beyond ASCII. An object that is not a path, or that with the host is
  // longer than kMaxRequestAddressLength, throws kErrorInternetInvalidUrl.
  // `acceptTypes` become the Accept header; `version` is "HTTP/1.1" or
  // "HTTP/1.0"; kInternetFlagReload asks every cache on the way for a fresh
  // copy; kInternetFlagSecure makes it an https request. Nothing is sent yet.
  virtual std::shared_ptr<HttpRequest> OpenGetRequest(const std::string& object,
                                                      const std::vector<std::string>& acceptTypes,
                                                      const std::string& version,
                                                      uint32_t flags) = 0;

  // Closes the connection; see HttpRequest::Close and HttpRequest::Cancel.
  virtual void Close() noexcept = 0;
  virtual void Cancel() noexcept { Close(); }
};

class InternetSession {
 public:
  virtual ~InternetSession() = default;

  // A connection to `host` on `port`. The host is a name of ASCII letters,
  // digits, '-', '.' and '_', or an IPv6 literal in brackets, of at most 255
  // bytes, and goes to the connection unchanged; anything else (empty,
  // percent-encoded, non-ASCII, with user information or a port) throws
  // kErrorInternetNameNotResolved.
  virtual std::shared_ptr<HttpConnection> GetHttpConnection(const std::string& host,
                                                            uint16_t port) = 0;

  // Closes the session; see HttpRequest::Close and HttpRequest::Cancel.
  virtual void Close() noexcept = 0;
  virtual void Cancel() noexcept { Close(); }
};

// Opens a session that sends `userAgent` and uses the system's configured
// proxy (the http_proxy, https_proxy and no_proxy environment). Connect and
// receive timeouts are 60 s each, or the milliseconds in
// VELMO_CONNECT_TIMEOUT_MS and VELMO_RECEIVE_TIMEOUT_MS; a timeout throws
// kErrorInternetTimeout. `flags` may hold kInternetFlagDontCache, which this
// client always honours: it keeps no cache. Cookies are handled throughout by
// the process cookie jar (platform/cookies/CookieJar.h).
std::shared_ptr<InternetSession> OpenInternetSession(const std::string& userAgent, uint32_t flags);

// The library is being unloaded while the process goes on: from here on,
// closing an object also stops the platform's notifications for its
// handles, whose receiver goes with the library. Detach calls it once,
// before it closes the transfers still registered.
void PrepareHttpForUnload() noexcept;

}  // namespace velmo
