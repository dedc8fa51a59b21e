// A GET request on libcurl's multi interface. Send and Read drive the
// transfer on the calling thread and wait in curl_multi_poll; Close, from any
// thread, wakes that wait with curl_multi_wakeup. Read pulls: the body is
// copied straight into the caller's buffer, and the transfer is paused
// (CURL_WRITEFUNC_PAUSE) while the caller is not reading.
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "platform/curl/CurlUrl.h"
#include "platform/diagnostics/Diagnostics.h"
#include "platform/http/BackendCurl.h"
#include "platform/http/HeaderLinesCurl.h"
#include "platform/http/InternetException.h"
#include "platform/http/RequestRules.h"
#include "platform/wininet/WinInetErrors.h"

namespace velmo {
namespace curlbackend {
namespace {

using Clock = std::chrono::steady_clock;

// The longest single wait; libcurl shortens it for its own timers.
constexpr int kMaxWaitMs = 1000;
// libcurl's receive buffer. Its 16 KiB default makes a large body a recv and
// a poll per 16 KiB. Swept from 16 KiB to 1 MiB on loopback, bodies of 1 KiB
// to 1 GiB with and without a Content-Length, from a keep-alive server
// sending with sendfile: 512 KiB was the fastest or within 2% of it from
// 32 MiB up (64 KiB took 1.17 times as long at 256 MiB, and `velmo get`
// 1.38 times curl's time against 1.09), 1 MiB no faster, and at 1 KiB every
// size came within half a percent of the others.
constexpr long kReceiveBufferSize = 512 * 1024;

// The request head as libcurl sends it and each header line it receives, to
// the observer of velmo --verbose.
int TraceWire(CURL*, curl_infotype type, char* data, size_t size, void*) {
  const WireObserver observer = CurrentWireObserver();
  if (observer == nullptr) return 0;
  if (type == CURLINFO_HEADER_OUT) observer(WireDirection::kSent, data, size);
  if (type == CURLINFO_HEADER_IN) observer(WireDirection::kReceived, data, size);
  return 0;
}

// The request's host as the cookie rules compare it, in lower case. libcurl
// keeps a host name as it was set (CheckHostName let through no escapes), so
// the connection's own serves without asking; an IPv6 literal is taken as
// libcurl writes it.
std::string CookieHost(const std::string& host, CURLU* url) {
  if (!host.empty() && host.front() == '[') return HostOf(url);
  std::string lower = host;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

class CurlHttpRequest final : public HttpRequest {
 public:
  CurlHttpRequest(std::shared_ptr<const ConnectionState> connection, UrlHandle url, bool secure,
                  HeaderLines headers, long httpVersion);
  ~CurlHttpRequest() override;
  CurlHttpRequest(const CurlHttpRequest&) = delete;
  CurlHttpRequest& operator=(const CurlHttpRequest&) = delete;

  void AddRequestHeader(const std::string& name, const std::string& value) override;
  bool Send() override;
  bool QueryInfoStatusCode(uint32_t* status) override;
  bool QueryInfoContentLength(uint64_t* length) override;
  bool QueryInfoHeader(const std::string& name, std::string* value) override;
  uint32_t Read(void* buffer, uint32_t count) override;
  void Close() noexcept override;

 private:
  static size_t OnHeader(char* data, size_t size, size_t count, void* self);
  static size_t OnBody(char* data, size_t size, size_t count, void* self);
  static int OnConnected(void* self, char*, char*, int, int);
  void TakeHeader(const char* data, size_t length);
  size_t TakeBody(const char* data, size_t length);

  void ThrowIfClosed() const;
  void RequireSent() const;
  // Runs the transfer until `satisfied` holds or the transfer has ended.
  template <typename Satisfied>
  void Pump(Satisfied satisfied);
  int NextWaitMs() const;
  void CollectCompletion();
  [[noreturn]] void ThrowTransferFailure();
  size_t DrainPending(unsigned char* out, size_t count);
  void SendStoppedRedirect();

  const std::shared_ptr<const ConnectionState> connection_;
  const UrlHandle url_;
  const bool secure_;    // https
  HeaderLines headers_;  // grows by AddRequestHeader until Send
  const MultiHandle multi_;
  const EasyHandle easy_;  // declared last: cleaned up before what it uses
  char errorText_[CURL_ERROR_SIZE] = {};
  std::atomic<bool> closed_{false};
  // Set while the owning thread drives the transfer, so that Close wakes a
  // wait only when there may be one.
  std::atomic<bool> driving_{false};

  // The rest belongs to the thread driving the transfer; libcurl calls the
  // callbacks on that thread, inside curl_multi_perform and curl_easy_pause.
  bool added_ = false;
  bool connected_ = false;     // a connection is up: the receive timeout runs
  bool sawLocation_ = false;   // in the current header block
  // A header line has come that no blank line has ended yet.
  bool inHeaderBlock_ = false;
  // A redirect's header block has ended and its request has not gone out.
  bool redirectPending_ = false;
  bool headerBlockCut_ = false;  // the connection closed inside a header block
  bool headersDone_ = false;     // of the final response
  bool bodyStarted_ = false;
  bool paused_ = false;
  bool done_ = false;
  CURLcode result_ = CURLE_OK;
  std::exception_ptr callbackFailure_;
  Clock::time_point lastActivity_;
  Clock::time_point requestSentAt_;  // the current request, the last redirect's included

  // Where the body goes while a Read runs: the caller's buffer.
  unsigned char* sink_ = nullptr;
  size_t sinkSpace_ = 0;
  size_t sinkFilled_ = 0;
  // The part of a network chunk that did not fit the caller's buffer.
  std::string pending_;
  size_t pendingOffset_ = 0;

  RequestCookies cookies_{ProcessCookieJar()};
  long redirectsFollowed_ = 0;  // before the current run of the transfer
};

CurlHttpRequest::CurlHttpRequest(std::shared_ptr<const ConnectionState> connection, UrlHandle url,
                                 bool secure, HeaderLines headers, long httpVersion)
    : connection_(std::move(connection)),
      url_(std::move(url)),
      secure_(secure),
      headers_(std::move(headers)),
      multi_(curl_multi_init()),
      easy_(curl_easy_init()) {
  if (!multi_ || !easy_) throw std::bad_alloc();
  CURL* easy = easy_.get();
  const SessionState& session = *connection_->session;
  SetOption(easy, CURLOPT_ERRORBUFFER, errorText_, "CURLOPT_ERRORBUFFER");
  // The library must never touch the client's signals.
  SetOption(easy, CURLOPT_NOSIGNAL, 1L, "CURLOPT_NOSIGNAL");
  // A closed request's cleanup must not wait for a lookup that is stuck.
  SetOption(easy, CURLOPT_QUICK_EXIT, 1L, "CURLOPT_QUICK_EXIT");
  SetOption(easy, CURLOPT_CURLU, url_.get(), "CURLOPT_CURLU");
  SetOption(easy, CURLOPT_PROTOCOLS_STR, "http,https", "CURLOPT_PROTOCOLS_STR");
  SetOption(easy, CURLOPT_HTTPGET, 1L, "CURLOPT_HTTPGET");
  SetOption(easy, CURLOPT_HTTP_VERSION, httpVersion, "CURLOPT_HTTP_VERSION");
  SetOption(easy, CURLOPT_USERAGENT, session.userAgent.c_str(), "CURLOPT_USERAGENT");
  SetOption(easy, CURLOPT_HTTPHEADER, headers_.List(), "CURLOPT_HTTPHEADER");
  SetOption(easy, CURLOPT_FOLLOWLOCATION, 1L, "CURLOPT_FOLLOWLOCATION");
  SetOption(easy, CURLOPT_MAXREDIRS, kMaxRedirects, "CURLOPT_MAXREDIRS");
  SetOption(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https", "CURLOPT_REDIR_PROTOCOLS_STR");
  SetOption(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(session.connectTimeoutMs),
            "CURLOPT_CONNECTTIMEOUT_MS");
  SetOption(easy, CURLOPT_HEADERFUNCTION, &CurlHttpRequest::OnHeader, "CURLOPT_HEADERFUNCTION");
  SetOption(easy, CURLOPT_HEADERDATA, static_cast<void*>(this), "CURLOPT_HEADERDATA");
  SetOption(easy, CURLOPT_WRITEFUNCTION, &CurlHttpRequest::OnBody, "CURLOPT_WRITEFUNCTION");
  SetOption(easy, CURLOPT_WRITEDATA, static_cast<void*>(this), "CURLOPT_WRITEDATA");
  SetOption(easy, CURLOPT_BUFFERSIZE, kReceiveBufferSize, "CURLOPT_BUFFERSIZE");
  SetOption(easy, CURLOPT_PREREQFUNCTION, &CurlHttpRequest::OnConnected,
            "CURLOPT_PREREQFUNCTION");
  SetOption(easy, CURLOPT_PREREQDATA, static_cast<void*>(this), "CURLOPT_PREREQDATA");
  // Only a tool that asks sees the wire: by default the library shows
  // nothing, and libcurl's verbose mode stays off.
  if (CurrentWireObserver() != nullptr) {
    SetOption(easy, CURLOPT_DEBUGFUNCTION, &TraceWire, "CURLOPT_DEBUGFUNCTION");
    SetOption(easy, CURLOPT_VERBOSE, 1L, "CURLOPT_VERBOSE");
  }
}

CurlHttpRequest::~CurlHttpRequest() {
  if (added_) curl_multi_remove_handle(multi_.get(), easy_.get());
}

void CurlHttpRequest::Close() noexcept {
  // The flag first: the woken wait, or the next one, sees it. Pump sets
  // driving_ before it reads closed_, so either it sees the flag or this
  // sees it driving (both are sequentially consistent).
  closed_ = true;
  if (driving_) curl_multi_wakeup(multi_.get());
}

void CurlHttpRequest::ThrowIfClosed() const {
  if (closed_ || connection_->Closed()) {
    throw InternetException(kErrorInternetOperationCancelled, "the request was closed");
  }
}

void CurlHttpRequest::RequireSent() const {
  if (!added_) throw InternetException(kErrorInternetInternalError, "the request was not sent");
}

void CurlHttpRequest::AddRequestHeader(const std::string& name, const std::string& value) {
  ThrowIfClosed();
  if (added_) throw InternetException(kErrorInternetInternalError, "the request was sent already");
  if (name.empty() || name.find_first_of(":\r\n") != std::string::npos ||
      value.find_first_of("\r\n") != std::string::npos) {
    throw InternetException(kErrorInternetInternalError, "not a header line: " + name);
  }
  headers_.Add((name + ": " + value).c_str());
  SetOption(easy_.get(), CURLOPT_HTTPHEADER, headers_.List(), "CURLOPT_HTTPHEADER");
}

bool CurlHttpRequest::Send() {
  ThrowIfClosed();
  if (added_) throw InternetException(kErrorInternetInternalError, "the request was sent already");
  CookieTarget target;
  target.host = CookieHost(connection_->host, url_.get());
  // An empty query can sit at the end of the path (KeepEmptyQuery); cookies
  // match the path alone.
  UrlPart(url_.get(), CURLUPART_PATH, &target.path);
  target.path.erase(std::min(target.path.find('?'), target.path.size()));
  if (target.path.empty()) target.path = "/";
  target.secure = secure_;
  cookies_.SendTo(easy_.get(), target);
  Check("curl_multi_add_handle", curl_multi_add_handle(multi_.get(), easy_.get()));
  added_ = true;
  Pump([this] { return headersDone_ || bodyStarted_; });
  return true;
}

bool CurlHttpRequest::QueryInfoStatusCode(uint32_t* status) {
  ThrowIfClosed();
  if (!added_) return false;
  long code = 0;
  Check("curl_easy_getinfo(CURLINFO_RESPONSE_CODE)",
        curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &code));
  if (code <= 0) return false;
  *status = static_cast<uint32_t>(code);
  return true;
}

bool CurlHttpRequest::QueryInfoContentLength(uint64_t* length) {
  ThrowIfClosed();
  if (!added_) return false;
  curl_off_t announced = -1;
  Check("curl_easy_getinfo(CURLINFO_CONTENT_LENGTH_DOWNLOAD_T)",
        curl_easy_getinfo(easy_.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced));
  if (announced < 0) return false;
  *length = static_cast<uint64_t>(announced);
  return true;
}

bool CurlHttpRequest::QueryInfoHeader(const std::string& name, std::string* value) {
  ThrowIfClosed();
  if (!added_) return false;
  curl_header* header = nullptr;
  // Request -1: the last response, the one after every redirect.
  const CURLHcode found = curl_easy_header(easy_.get(), name.c_str(), 0, CURLH_HEADER, -1, &header);
  if (found == CURLHE_OUT_OF_MEMORY) throw std::bad_alloc();
  if (found != CURLHE_OK) return false;
  *value = header->value;
  return true;
}

uint32_t CurlHttpRequest::Read(void* buffer, uint32_t count) {
  ThrowIfClosed();
  RequireSent();
  auto* out = static_cast<unsigned char*>(buffer);
  const size_t filled = DrainPending(out, count);
  if (filled == count) return static_cast<uint32_t>(filled);
  if (done_) {
    if (result_ != CURLE_OK) ThrowTransferFailure();  // kept from an earlier call
    return static_cast<uint32_t>(filled);
  }

  struct SinkReset {
    CurlHttpRequest* self;
    ~SinkReset() {
      self->sink_ = nullptr;
      self->sinkSpace_ = self->sinkFilled_ = 0;
    }
  } reset{this};
  sink_ = out;
  sinkSpace_ = count;
  sinkFilled_ = filled;
  if (paused_) {
    // Unpausing hands libcurl's held chunk to OnBody at once.
    paused_ = false;
    Check("curl_easy_pause", curl_easy_pause(easy_.get(), CURLPAUSE_CONT));
    if (callbackFailure_) std::rethrow_exception(callbackFailure_);
  }
  Pump([this] { return sinkFilled_ == sinkSpace_; });
  return static_cast<uint32_t>(sinkFilled_);
}

size_t CurlHttpRequest::DrainPending(unsigned char* out, size_t count) {
  const size_t taken = std::min(count, pending_.size() - pendingOffset_);
  std::memcpy(out, pending_.data() + pendingOffset_, taken);
  pendingOffset_ += taken;
  if (pendingOffset_ == pending_.size()) {
    pending_.clear();
    pendingOffset_ = 0;
  }
  return taken;
}

template <typename Satisfied>
void CurlHttpRequest::Pump(Satisfied satisfied) {
  struct Driving {
    std::atomic<bool>& flag;
    explicit Driving(std::atomic<bool>& f) : flag(f) { flag = true; }
    ~Driving() { flag = false; }
  } driving(driving_);
  lastActivity_ = Clock::now();  // the caller is waiting now: idle time counts from here
  for (;;) {
    ThrowIfClosed();
    int running = 0;
    Check("curl_multi_perform", curl_multi_perform(multi_.get(), &running));
    CollectCompletion();
    if (done_) {
      // A failure after what the caller waits for has come, even in the same
      // read, is kept for the next Read: once the headers are in, Send has
      // succeeded and the status stands.
      if (result_ != CURLE_OK && !satisfied()) ThrowTransferFailure();
      return;
    }
    if (callbackFailure_) std::rethrow_exception(callbackFailure_);
    if (satisfied()) return;
    const int waitMs = NextWaitMs();
    ThrowIfClosed();
    Check("curl_multi_poll", curl_multi_poll(multi_.get(), nullptr, 0, waitMs, nullptr));
  }
}

// The platform's receive timeout: how long the caller waits without a byte
// arriving once a connection is up (12002), and, with kHeaderBlockGraceMs,
// how long a response's header block may take in all (RequestRules.h; 12152):
// every header line is a byte arriving, so a server trickling lines would hold
// the request until libcurl's 300 KiB (a 20-byte line every half second: over
// four hours).
// Before the connection is up, libcurl's connect timeout rules.
int CurlHttpRequest::NextWaitMs() const {
  if (!connected_) return kMaxWaitMs;
  const auto limit = std::chrono::milliseconds(connection_->session->receiveTimeoutMs);
  const auto now = Clock::now();
  const auto idle = now - lastActivity_;
  if (idle >= limit) {
    throw InternetException(kErrorInternetTimeout,
                            "no data received for " + std::to_string(limit.count()) + " ms");
  }
  auto left = limit - idle;
  if (!headersDone_ && !bodyStarted_) {
    const auto headerLimit = limit + std::chrono::milliseconds(kHeaderBlockGraceMs);
    const auto waited = now - requestSentAt_;
    if (waited >= headerLimit) {
      throw InternetException(
          kErrorHttpInvalidServerResponse,
          "no whole header block within " + std::to_string(headerLimit.count()) + " ms");
    }
    left = std::min(left, headerLimit - waited);
  }
  const auto leftMs = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<int>(std::min<decltype(leftMs)>(leftMs, kMaxWaitMs));
}

void CurlHttpRequest::CollectCompletion() {
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_.get(), &queued)) {
    if (message->msg != CURLMSG_DONE) continue;
    done_ = true;
    result_ = message->data.result;
  }
  if (done_ && result_ == CURLE_ABORTED_BY_CALLBACK && cookies_.HasStopped()) {
    SendStoppedRedirect();
    return;
  }
  // libcurl ends a transfer whose connection closed (FIN) inside a header
  // block as complete, or as a body cut short once a Content-Length came:
  // no response came at all (RFC 9112 2.2: the head ends in a blank line).
  if (done_ && inHeaderBlock_ && (result_ == CURLE_OK || result_ == CURLE_PARTIAL_FILE)) {
    headerBlockCut_ = true;
    result_ = CURLE_WEIRD_SERVER_REPLY;  // a failure, which ThrowTransferFailure names
  }
}

// A redirect that OnConnected stopped before it went out, sent again with its
// address's Cookie header and what is left of the redirect limit.
void CurlHttpRequest::SendStoppedRedirect() {
  CURL* easy = easy_.get();
  long followed = 0;
  Check("curl_easy_getinfo(CURLINFO_REDIRECT_COUNT)",
        curl_easy_getinfo(easy, CURLINFO_REDIRECT_COUNT, &followed));
  redirectsFollowed_ += followed;
  Check("curl_multi_remove_handle", curl_multi_remove_handle(multi_.get(), easy));
  added_ = false;
  const std::string url = cookies_.ResumeStopped(easy);
  SetOption(easy, CURLOPT_CURLU, static_cast<CURLU*>(nullptr), "CURLOPT_CURLU");
  SetOption(easy, CURLOPT_URL, url.c_str(), "CURLOPT_URL");
  SetOption(easy, CURLOPT_MAXREDIRS, kMaxRedirects - redirectsFollowed_, "CURLOPT_MAXREDIRS");
  Check("curl_multi_add_handle", curl_multi_add_handle(multi_.get(), easy));
  added_ = true;
  done_ = false;
  result_ = CURLE_OK;
}

void CurlHttpRequest::ThrowTransferFailure() {
  if (callbackFailure_) std::rethrow_exception(callbackFailure_);
  if (headerBlockCut_) {
    throw InternetException(kErrorHttpInvalidServerResponse,
                            "the connection closed inside the response's header block");
  }
  // A redirect refused before its request went out: to a scheme other than
  // http and https (CURLOPT_REDIR_PROTOCOLS_STR), as WinINet fails it.
  if (redirectPending_ && result_ == CURLE_UNSUPPORTED_PROTOCOL) {
    throw InternetException(kErrorHttpRedirectFailed,
                            std::string("redirect refused: ") + errorText_);
  }
  long osErrno = 0;
  curl_easy_getinfo(easy_.get(), CURLINFO_OS_ERRNO, &osErrno);
  std::string what = std::string("transfer failed: ") + curl_easy_strerror(result_) + " (" +
                     std::to_string(result_) + ")";
  if (errorText_[0] != '\0') what += std::string(": ") + errorText_;
  if (osErrno != 0) {
    what += " (errno " + std::to_string(osErrno) + ": " + std::strerror(static_cast<int>(osErrno)) +
            ")";
  }
  throw InternetException(InternetErrorFor(result_, osErrno), what);
}

size_t CurlHttpRequest::OnHeader(char* data, size_t size, size_t count, void* self) {
  auto* request = static_cast<CurlHttpRequest*>(self);
  try {
    request->TakeHeader(data, size * count);
  } catch (...) {
    request->callbackFailure_ = std::current_exception();  // no exception may pass through libcurl
    return 0;                                              // fails the transfer
  }
  return size * count;
}

void CurlHttpRequest::TakeHeader(const char* data, size_t length) {
  lastActivity_ = Clock::now();
  const bool blankLine = (length == 2 && data[0] == '\r' && data[1] == '\n') ||
                         (length == 1 && data[0] == '\n');
  if (!blankLine) {
    // After the final response's head, header lines are its trailers.
    inHeaderBlock_ = inHeaderBlock_ || !headersDone_;
    auto startsWith = [&](const char* name, size_t size) {
      return length >= size && strncasecmp(data, name, size) == 0;
    };
    constexpr char kLocation[] = "location:";
    constexpr char kSetCookie[] = "set-cookie:";
    sawLocation_ = sawLocation_ || startsWith(kLocation, sizeof kLocation - 1);
    // Trailers set no cookies.
    if (!headersDone_ && startsWith(kSetCookie, sizeof kSetCookie - 1)) {
      cookies_.TakeSetCookie(easy_.get(), data + sizeof kSetCookie - 1,
                             length - (sizeof kSetCookie - 1));
    }
    return;
  }
  // What this response set counts before the next request is built.
  cookies_.ResponseEnded();
  // The end of one response's headers. It is the final response unless it
  // is interim (1xx) or a redirect that libcurl is about to follow.
  long code = 0;
  curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &code);
  const bool redirect = code >= 300 && code < 400 && sawLocation_;
  if (code >= 200 && !redirect) headersDone_ = true;
  redirectPending_ = redirect;
  sawLocation_ = false;
  inHeaderBlock_ = false;
}

size_t CurlHttpRequest::OnBody(char* data, size_t size, size_t count, void* self) {
  return static_cast<CurlHttpRequest*>(self)->TakeBody(data, size * count);
}

size_t CurlHttpRequest::TakeBody(const char* data, size_t length) {
  lastActivity_ = Clock::now();
  bodyStarted_ = true;
  const size_t room = sinkSpace_ - sinkFilled_;
  if (room == 0 && !pending_.empty()) {
    paused_ = true;  // libcurl holds this chunk and offers it again on unpause
    return CURL_WRITEFUNC_PAUSE;
  }
  // What does not fit the caller's buffer is kept here, one chunk at most;
  // the chunk after it waits in libcurl, paused.
  const size_t taken = std::min(room, length);
  if (taken != 0) std::memcpy(sink_ + sinkFilled_, data, taken);
  sinkFilled_ += taken;
  if (taken < length) {
    try {
      pending_.assign(data + taken, length - taken);
    } catch (...) {
      callbackFailure_ = std::current_exception();  // no exception may pass through libcurl
      return 0;                                      // fails the transfer
    }
  }
  return length;
}

int CurlHttpRequest::OnConnected(void* self, char*, char*, int, int) {
  auto* request = static_cast<CurlHttpRequest*>(self);
  request->connected_ = true;
  request->requestSentAt_ = Clock::now();
  request->redirectPending_ = false;  // its request goes out now
  // A redirect whose address receives other cookies than the Cookie header
  // set stops here, before it is sent (options are not changed from inside
  // libcurl's callbacks), and goes out again with its own.
  try {
    return request->cookies_.ReadyToSend(request->easy_.get()) ? CURL_PREREQFUNC_OK
                                                                : CURL_PREREQFUNC_ABORT;
  } catch (...) {
    request->callbackFailure_ = std::current_exception();  // no exception may pass through libcurl
    return CURL_PREREQFUNC_ABORT;
  }
}

long HttpVersionOption(const std::string& version) {
  if (version == "HTTP/1.1") return CURL_HTTP_VERSION_1_1;
  if (version == "HTTP/1.0") return CURL_HTTP_VERSION_1_0;
  throw InternetException(kErrorInternetInternalError, "unsupported HTTP version " + version);
}

}  // namespace

std::shared_ptr<HttpRequest> MakeCurlRequest(std::shared_ptr<const ConnectionState> connection,
                                             const std::string& object,
                                             const std::vector<std::string>& acceptTypes,
                                             const std::string& version, uint32_t flags) {
  const long httpVersion = HttpVersionOption(version);
  UrlHandle url = RequestUrl(*connection, object, (flags & kInternetFlagSecure) != 0);
  HeaderLines headers;
  // Room for the lines below with the usual Accept line, in one allocation.
  headers.Reserve(sizeof "Accept: */*" + sizeof "Cache-Control: no-cache" +
                  sizeof "Pragma: no-cache" + sizeof "Proxy-Connection:");
  std::string accept = "Accept:";  // with no types, libcurl's own Accept is left out too
  for (size_t i = 0; i < acceptTypes.size(); ++i) {
    accept += i == 0 ? " " : ", ";
    accept += acceptTypes[i];
  }
  headers.Add(accept.c_str());
  if ((flags & kInternetFlagReload) != 0) {
    // Every cache on the way, the proxy's included, must fetch afresh
    // (RFC 9111 5.2.1.4; Pragma for HTTP/1.0 caches).
    headers.Add("Cache-Control: no-cache");
    headers.Add("Pragma: no-cache");
  }
  // libcurl adds "Proxy-Connection: Keep-Alive" on proxied requests; the
  // request carries no header beyond those above.
  headers.Add("Proxy-Connection:");
  return std::make_shared<CurlHttpRequest>(std::move(connection), std::move(url),
                                           (flags & kInternetFlagSecure) != 0, std::move(headers),
                                           httpVersion);
}

}  // namespace curlbackend
}  // namespace velmo
