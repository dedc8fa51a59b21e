// Pieces shared by the libcurl implementation of the HTTP client (the
// *Curl.cpp files): error mapping, the session and connection state a request
// reads, and the exchange of cookies with the process jar.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/cookies/CookieJar.h"
#include "platform/cookies/CookieRules.h"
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

// The cookies of one request. The library matches them itself (RFC 6265,
// CookieRules.h) and hands libcurl only the Cookie header of each request it
// sends (CURLOPT_COOKIE); libcurl's own cookie engine stays off. libcurl
// (7.88) sends that header on every redirect too, so before a redirect goes
// out its address gets its own header, and a redirect whose header differs
// is stopped and sent again with it. What a response sets goes to the jar
// when its header block ends, before the next request is built.
class RequestCookies {
 public:
  explicit RequestCookies(CookieJar& jar) : jar_(jar) {}

  // Sets the header of the first request, to `target`.
  void SendTo(CURL* easy, const CookieTarget& target);
  // Whether libcurl may send the request it is about to send: true unless it
  // follows a redirect (the handle's effective address) that receives other
  // cookies than the header set holds. Then the address is kept as the
  // stopped one, with its header.
  bool ReadyToSend(CURL* easy);
  bool HasStopped() const { return !stopped_.empty(); }
  // The stopped address, its header now set.
  std::string ResumeStopped(CURL* easy);

  // A Set-Cookie line's value (what follows the colon) of the response whose
  // header block `easy` is receiving.
  void TakeSetCookie(CURL* easy, const char* value, size_t length);
  // The end of a response's header block: what it set or removed goes to
  // the jar, in its order, and nothing else.
  void ResponseEnded();

 private:
  std::string HeaderFor(const CookieTarget& target);
  void SetHeader(CURL* easy, std::string header);

  CookieJar& jar_;
  std::string header_;  // as set on the handle; empty for none
  std::string stopped_;
  std::string stoppedHeader_;
  // The current response's Set-Cookie values, and the address that received
  // them (valid when `received_` is not empty).
  std::vector<std::string> received_;
  CookieTarget receivedBy_;
  bool receivedByValid_ = false;
};

}  // namespace curlbackend
}  // namespace velmo
