// libcurl failures as WinINet error numbers and exceptions.
#include <cerrno>
#include <new>
#include <string>

#include "platform/http/BackendCurl.h"
#include "platform/http/InternetException.h"
#include "platform/wininet/WinInetErrors.h"

namespace velmo {
namespace curlbackend {

uint32_t InternetErrorFor(CURLcode code, long osErrno) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return kErrorInternetNameNotResolved;
    case CURLE_COULDNT_CONNECT:
      return kErrorInternetCannotConnect;
    case CURLE_OPERATION_TIMEDOUT:
      return kErrorInternetTimeout;
    case CURLE_URL_MALFORMAT:
      return kErrorInternetInvalidUrl;
    case CURLE_RECV_ERROR:
      // libcurl gives this code also for a reply it cannot parse (a bad
      // chunk size, headers beyond its 300 KiB in all), which comes with no
      // socket error.
      if (osErrno == 0) return kErrorHttpInvalidServerResponse;
      [[fallthrough]];
    case CURLE_SEND_ERROR:
      return osErrno == ECONNRESET ? kErrorInternetConnectionReset
                                   : kErrorInternetConnectionAborted;
    case CURLE_PARTIAL_FILE:  // the connection ended before the announced body did
      return kErrorInternetConnectionAborted;
    // libcurl's own limits on what a server sends: a header line beyond
    // CURL_MAX_HTTP_HEADER (100 KiB) gives CURLE_OUT_OF_MEMORY, newer
    // versions say CURLE_TOO_LARGE. The library's own allocations raise
    // std::bad_alloc where they fail, never through this code; an allocation
    // failure inside libcurl cannot be told from a limit and ends here too.
    case CURLE_OUT_OF_MEMORY:
#if LIBCURL_VERSION_NUM >= 0x080600
    case CURLE_TOO_LARGE:
#endif
      return kErrorHttpInvalidServerResponse;
    // The request itself is always http, so a protocol libcurl refuses came
    // from the server: a reply without a status line (HTTP/0.9), or a
    // redirect to another scheme, which the request tells apart.
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return kErrorHttpInvalidServerResponse;
    case CURLE_ABORTED_BY_CALLBACK:
      return kErrorInternetOperationCancelled;
    case CURLE_TOO_MANY_REDIRECTS:  // beyond CURLOPT_MAXREDIRS
      return kErrorHttpRedirectFailed;
    default:
      return kErrorInternetInternalError;
  }
}

namespace {

// std::bad_alloc for an allocation failure, else kErrorInternetInternalError
// naming the call and libcurl's code.
template <typename Code>
[[noreturn]] void ThrowFor(const char* call, Code code, Code outOfMemory, const char* text) {
  if (code == outOfMemory) throw std::bad_alloc();
  throw InternetException(kErrorInternetInternalError,
                          std::string(call) + ": " + text + " (" + std::to_string(code) + ")");
}

}  // namespace

void Check(const char* call, CURLcode code) {
  if (code != CURLE_OK) ThrowFor(call, code, CURLE_OUT_OF_MEMORY, curl_easy_strerror(code));
}

void Check(const char* call, CURLMcode code) {
  if (code != CURLM_OK) ThrowFor(call, code, CURLM_OUT_OF_MEMORY, curl_multi_strerror(code));
}

void Check(const char* call, CURLUcode code) {
  if (code != CURLUE_OK) ThrowFor(call, code, CURLUE_OUT_OF_MEMORY, curl_url_strerror(code));
}

}  // namespace curlbackend
}  // namespace velmo
