// Pieces shared by the libcurl implementation of the HTTP client (the
// *Curl.cpp files): error mapping, the session and connection state a request
// reads, and the exchange of cookies with the process jar.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "platform/cookies/CookieJar.h"
#include "platform/curl/CurlHandles.h"
#include "platform/http/HttpRequest.h"

namespace velmo {
namespace curlbackend {

// What a request reads from the session and connection it was opened on.
struct SessionState {
  std::string userAgent;
  uint32_t connectTimeoutMs = 0;
  uint32_t receiveTimeoutMs = 0;
  std::atomic<bool> closed{false};
};

struct ConnectionState {
  std::shared_ptr<const SessionState> session;
  std::string host;  // checked with CheckHostName
  uint16_t port = 0;
  std::atomic<bool> closed{false};

  bool Closed() const { return closed.load() || session->closed.load(); }
};

std::shared_ptr<HttpRequest> MakeCurlRequest(std::shared_ptr<const ConnectionState> connection,
                                             const std::string& object,
                                             const std::vector<std::string>& acceptTypes,
                                             const std::string& version, uint32_t flags);

// The URL of `object` (a path and query) on the connection's host and port,
// https when `secure`, with the object as it goes on the wire (WireObject,
// which throws for an object that is too long or not a path).
UrlHandle RequestUrl(const ConnectionState& connection, const std::string& object, bool secure);

// The WinINet number nearest to a failed transfer's libcurl code; `osErrno`
// is the transfer's CURLINFO_OS_ERRNO.
uint32_t InternetErrorFor(CURLcode code, long osErrno);

// Throws for a failed libcurl call that is not the transfer itself (options,
// pause, handle set-up): std::bad_alloc for an allocation failure, else
// kErrorInternetInternalError naming the call and the code.
void Check(const char* call, CURLcode code);
void Check(const char* call, CURLMcode code);
void Check(const char* call, CURLUcode code);

template <typename Value>
void SetOption(CURL* easy, CURLoption option, Value value, const char* name) {
  Check(name, curl_easy_setopt(easy, option, value));
}

// A cookie's slot in a cookie engine: domain, path and name.
using SlotKey = std::tuple<std::string, std::string, std::string>;

// The cookies of one request's handle. Before the request goes to a host,
// the jar's cookies for that host are loaded into the handle's own cookie
// engine; at its end, what the engine changed goes back to the jar.
class RequestCookies {
 public:
  explicit RequestCookies(CookieJar& jar) : jar_(jar) {}

  // Loads the jar's cookies for `host` (lower case) unless they are loaded.
  void LoadFor(CURL* easy, const std::string& host);
  // Whether libcurl may send the request it is about to send: true unless it
  // follows a redirect (the handle's effective address) to a host whose
  // cookies are not loaded. Then the address is kept as the stopped one.
  bool ReadyToSend(CURL* easy);
  bool HasStopped() const { return !stopped_.empty(); }
  // The stopped address, its host's cookies now loaded.
  std::string ResumeStopped(CURL* easy);
  // Hands what the engine changed since the loads back to the jar. Expired
  // cookies, which libcurl may still list, empty their slots.
  void Merge(CURL* easy);

 private:
  CookieJar& jar_;
  std::vector<std::string> hosts_;
  std::vector<Cookie> loaded_;  // as the jar gave them
  std::string stopped_;
};

}  // namespace curlbackend
}  // namespace velmo
