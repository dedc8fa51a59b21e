// A GET request on WinINet in asynchronous mode. Send and Read start the
// call and, when WinINet answers ERROR_IO_PENDING, wait for its completion
// or for a cancel event (WaitForMultipleObjects); Close, from any thread,
// sets the request's event and closes its handle. What WinINet takes for a
// whole response without being one (a redirect it did not follow, a body
// short of its Content-Length) fails here as it does on Linux.
#include <winsock2.h>

#include "platform/http/BackendWinInet.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <string>

#include "platform/http/InternetException.h"
#include "platform/http/RequestRules.h"
#include "platform/wininet/WinInetErrors.h"

namespace velmo {
namespace wininetbackend {
namespace {

// One network read's worth: what Read holds of the body beyond the caller's
// buffer is at most this.
constexpr DWORD kChunkSize = 64 * 1024;

// Wine's WinINet hands a receive timeout of the socket on as Winsock's
// WSAETIMEDOUT, where Windows reports ERROR_INTERNET_TIMEOUT.
DWORD WinInetNumber(DWORD error) { return error == WSAETIMEDOUT ? kErrorInternetTimeout : error; }

class WinInetHttpRequest final : public HttpRequest, public Closable {
 public:
  WinInetHttpRequest(std::shared_ptr<ConnectionState> connection, std::shared_ptr<AsyncCall> call,
                     HINTERNET handle)
      : connection_(std::move(connection)), call_(std::move(call)), handle_(handle) {}
  ~WinInetHttpRequest() override { Close(); }
  WinInetHttpRequest(const WinInetHttpRequest&) = delete;
  WinInetHttpRequest& operator=(const WinInetHttpRequest&) = delete;

  void AddRequestHeader(const std::string& name, const std::string& value) override;
  bool Send() override;
  bool QueryInfoStatusCode(uint32_t* status) override;
  bool QueryInfoContentLength(uint64_t* length) override;
  bool QueryInfoHeader(const std::string& name, std::string* value) override;
  uint32_t Read(void* buffer, uint32_t count) override;
  void Close() noexcept override;
  // A request counts its own closes on its connection (HandleOwner), so it
  // never keeps a handle for a parent's sake.
  bool CloseForParent() noexcept override {
    Close();
    return false;
  }
  void Cancel() noexcept override;

 private:
  // How Close can end the request (see Close).
  enum class Ending {
    kOnCompletion,  // a call is pending: its completion closes the handle
    kNothingLeft,   // the response has nothing more to read
    kStillComing,   // the body goes on faster than it can be read here
  };
  Ending LeaveCloseToCompletion(HINTERNET handle) noexcept;
  void GivePendingCallTime() noexcept;
  void ThrowIfClosed() const;
  void RequireSent() const;
  // What a call waits for: the final response's headers (Send), or body
  // bytes; each is bounded differently (RequestRules.h).
  enum class Awaited { kHeaders, kBody };
  // Runs `start` on the handle; when it is pending, waits for its
  // completion. Throws its failure, or 12017 once the request is closed.
  template <typename Start>
  void Complete(const char* name, Awaited awaited, Start start);
  void WaitForCompletion(const char* name, Awaited awaited);
  // Throws 12152 once the final response's header block has taken longer
  // than the receive timeout allows.
  void ThrowIfHeadersTooLate();
  // The number a failed call's completion stands for (see WaitForCompletion).
  DWORD CompletionNumber(DWORD error, Awaited awaited) const;
  // The final response's header block as WinINet holds it (all of it so far
  // while it is still coming); empty when it gives none.
  std::string RawHeaders();
  // HttpQueryInfoA on the handle: ERROR_SUCCESS, or
  // ERROR_HTTP_HEADER_NOT_FOUND, or ERROR_INSUFFICIENT_BUFFER with the length
  // needed; any other failure throws.
  DWORD QueryInfo(DWORD level, void* buffer, DWORD* length);
  // Throws 12156 for a final response that is a redirect WinINet should
  // have followed.
  void ThrowIfRedirectNotFollowed();
  // Whether the body that has just ended is shorter than its Content-Length.
  bool BodyCutShort();

  const std::shared_ptr<ConnectionState> connection_;
  const std::shared_ptr<AsyncCall> call_;
  Event cancel_{true};
  std::atomic<bool> closed_{false};
  // Held while a WinINet call runs on the handle, so that a Close from
  // another thread never closes it under the call: closed, its number may
  // be given to another thread's new handle.
  std::mutex handleMutex_;
  HINTERNET handle_;

  // Written by the thread that runs the request, read by Close.
  std::atomic<bool> sent_{false};
  std::atomic<bool> ended_{false};

  // The rest belongs to the thread that runs the request.
  bool cutShort_ = false;   // the body ended before its Content-Length
  uint64_t bodyBytes_ = 0;  // read from the network so far
  size_t chunkOffset_ = 0;  // the part of call_->chunk not handed out yet
  size_t chunkFilled_ = 0;
};

void WinInetHttpRequest::Cancel() noexcept {
  // A wait in another thread ends at once, whether or not WinINet aborts the
  // call on the handle (Wine lets a blocked read run on until the server
  // closes); the handle stays open for Close.
  closed_ = true;
  cancel_.Set();
}

// Wine's WinINet reads the rest of a body of known length (Content-Length
// or chunked) when the last reference to the request goes, to keep the
// connection, 1 KiB at a time for as long as the socket has bytes at once:
// from a fast server that takes seconds (measured: 1.4 s after 8 of 32 MiB)
// and never ends for an endless one. InternetCloseHandle drops that last
// reference on the closing thread, unless a call is pending, whose task on
// WinINet's thread holds one; but a pending call can complete at any moment.
// So when a call is pending, or can be made to be, the handle is closed by
// the status callback, inside that call's completion (WinInetStatusCallback.cpp):
// the task's reference goes after it, on WinINet's thread, which does the
// reading. Windows aborts the connection with the handle and completes the
// call at once.
void WinInetHttpRequest::Close() noexcept {
  Cancel();
  HINTERNET handle = nullptr;
  {
    std::lock_guard<std::mutex> lock(handleMutex_);
    // Counted before the handle leaves: a parent closing meanwhile keeps its
    // own handle until this one is closed (HandleOwner::Close).
    if (handle_ != nullptr) connection_->owner.CloseToCome();
    std::swap(handle, handle_);
  }
  if (handle == nullptr) return;
  if (Unloading()) {
    // No completion may reach the status callback any more.
    CloseRequestElsewhere(handle, connection_);
    return;
  }
  GivePendingCallTime();
  call_->keepOpen = connection_;  // the callback's from kCloseOnCompletion on
  const Ending ending = LeaveCloseToCompletion(handle);
  if (ending != Ending::kOnCompletion) call_->keepOpen.reset();
  switch (ending) {
    case Ending::kOnCompletion:
      return;  // the status callback counts the close done
    case Ending::kNothingLeft:
      CloseInternetHandle(handle);
      connection_->owner.CloseDone();
      return;
    case Ending::kStillComing:
      CloseRequestElsewhere(handle, connection_);
      return;
  }
}

// Wine's WinINet runs each asynchronous call as a work item of the process's
// thread pool, which starts a thread whenever every one it has is busy and
// ends one after 5 s without work; closing the handle aborts no call. A call
// left pending by a close therefore holds a thread until it ends on its own,
// and a transfer cancelled and begun anew at once leaves one such call per
// cancel. Every send there first takes WinINet's one cookie lock, under which
// it looks the cookies up in the URL cache, so the sends of cancelled
// requests queue up beside the new ones; each that waits longer makes the
// queue longer: measured under Wine, a storm of cancels over eight
// transferring threads grew the pool to its 500 threads (a megabyte of stack
// each). So the close first lets a pending call complete: a send for as long
// as it is still inside the process (up to kInProcessMs, for a pool that
// other calls hold), then any call for kOnTheNetworkMs more, which a
// loopback server's answer takes; a call that waits longer on its server is
// left to its completion as before. A thread that begins anew then has no
// call of its old request still running. Windows, which would complete the
// call as soon as the handle closed, closes up to that much later too.
void WinInetHttpRequest::GivePendingCallTime() noexcept {
  constexpr DWORD kInProcessMs = 250;
  constexpr DWORD kOnTheNetworkMs = 25;
  if (call_->state != AsyncCall::kPending) return;
  // The completion sets `completed`; no one else waits on it once the
  // request is closed. Should the request's own thread have taken it just
  // before, the waits only last their whole time.
  const HANDLE events[] = {call_->completed.get(), call_->reachedNetwork.get()};
  if (WaitForMultipleObjects(2, events, FALSE, kInProcessMs) == WAIT_OBJECT_0) return;
  WaitForSingleObject(call_->completed.get(), kOnTheNetworkMs);
}

WinInetHttpRequest::Ending WinInetHttpRequest::LeaveCloseToCompletion(HINTERNET handle) noexcept {
  int pending = AsyncCall::kPending;
  if (call_->state.compare_exchange_strong(pending, AsyncCall::kCloseOnCompletion)) {
    return Ending::kOnCompletion;
  }
  if (!sent_ || ended_) return Ending::kNothingLeft;
  try {
    if (call_->discard.empty()) call_->discard.resize(kChunkSize);
  } catch (...) {
    return Ending::kStillComing;
  }
  // Reads that complete at once take what has come already; the first that
  // WinINet cannot answer at once stays pending. Measured under Wine with a
  // 32 MiB body from a loopback server, the reads mostly catch up with the
  // server within a few milliseconds; one that sends faster than they take
  // it for all of kCloseReadTime leaves the rest to be read elsewhere.
  constexpr auto kCloseReadTime = std::chrono::milliseconds(25);
  const auto deadline = std::chrono::steady_clock::now() + kCloseReadTime;
  do {
    call_->discarded = 0;
    call_->state = AsyncCall::kPending;  // before the call: it may complete before it returns
    if (!InternetReadFile(handle, call_->discard.data(), kChunkSize, &call_->discarded)) {
      if (GetLastError() != ERROR_IO_PENDING) {
        call_->state = AsyncCall::kIdle;
        return Ending::kNothingLeft;  // failed: WinINet has let the connection go
      }
      pending = AsyncCall::kPending;
      if (call_->state.compare_exchange_strong(pending, AsyncCall::kCloseOnCompletion)) {
        return Ending::kOnCompletion;
      }
      continue;  // completed already
    }
    call_->state = AsyncCall::kIdle;
    if (call_->discarded == 0) return Ending::kNothingLeft;  // the body has ended
  } while (std::chrono::steady_clock::now() < deadline);
  return Ending::kStillComing;
}

void WinInetHttpRequest::ThrowIfClosed() const {
  if (closed_ || connection_->Closed()) ThrowClosed("the request was closed");
}

void WinInetHttpRequest::RequireSent() const {
  if (!sent_) throw InternetException(kErrorInternetInternalError, "the request was not sent");
}

template <typename Start>
void WinInetHttpRequest::Complete(const char* name, Awaited awaited, Start start) {
  BOOL done = FALSE;
  DWORD error = ERROR_SUCCESS;
  {
    std::lock_guard<std::mutex> lock(handleMutex_);
    if (closed_ || handle_ == nullptr || connection_->Closed()) {
      ThrowClosed("the request was closed");
    }
    call_->state = AsyncCall::kPending;  // before the call: it may complete before it returns
    done = start(handle_);
    if (!done) error = GetLastError();
    if (error != ERROR_IO_PENDING) call_->state = AsyncCall::kIdle;  // answered at once
  }
  if (done) return;
  if (error != ERROR_IO_PENDING) {
    SetLastError(WinInetNumber(error));
    ThrowLastError(name);
  }
  WaitForCompletion(name, awaited);
}

// The header block's own deadline (RequestRules.h), which WinINet does not
// keep: its receive timeout counts per read, so a header block that keeps
// coming is never bounded (measured under Wine: the process grew by 9 MB a
// second, and the call never returned). The headers cannot be looked at
// while WinINet reads them (HttpQueryInfoA then waits for the whole block),
// so the bound is the time alone, a little after WinINet's own receive
// timeout, which ends a header block that stops coming first.
void WinInetHttpRequest::ThrowIfHeadersTooLate() {
  const ULONGLONG sent = call_->requestSentAt;  // 0: WinINet's connect timeout rules
  const ULONGLONG now = GetTickCount64();
  if (sent != 0 && now >= sent &&
      now - sent >= connection_->session->receiveTimeoutMs + ULONGLONG{kHeaderBlockGraceMs}) {
    throw InternetException(kErrorHttpInvalidServerResponse,
                            "no whole header block within the receive timeout");
  }
}

std::string WinInetHttpRequest::RawHeaders() {
  std::lock_guard<std::mutex> lock(handleMutex_);
  if (handle_ == nullptr) return std::string();
  // Failures (WinINet's state, an allocation) give no headers to check.
  try {
    std::string buffer(4096, '\0');
    for (int attempt = 0; attempt < 4; ++attempt) {
      DWORD length = static_cast<DWORD>(buffer.size());
      if (HttpQueryInfoA(handle_, HTTP_QUERY_RAW_HEADERS_CRLF, &buffer[0], &length, nullptr)) {
        buffer.resize(std::min<size_t>(length, buffer.size()));
        return buffer;
      }
      if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::string();
      buffer.assign(static_cast<size_t>(length) + 1, '\0');
    }
  } catch (...) {
  }
  return std::string();
}

// Wine's WinINet completes a receive timeout before the headers as 12030,
// the number of a connection the server aborted, where Windows reports
// 12002: one that comes once the receive timeout has passed since the
// request went out is taken for the timeout it is.
DWORD WinInetHttpRequest::CompletionNumber(DWORD error, Awaited awaited) const {
  error = WinInetNumber(error);
  if (error != kErrorInternetConnectionAborted || awaited != Awaited::kHeaders) return error;
  const ULONGLONG sent = call_->requestSentAt;
  const ULONGLONG now = GetTickCount64();
  const bool timedOut =
      sent != 0 && now >= sent && now - sent >= connection_->session->receiveTimeoutMs;
  return timedOut ? kErrorInternetTimeout : error;
}

void WinInetHttpRequest::WaitForCompletion(const char* name, Awaited awaited) {
  const HANDLE events[] = {call_->completed.get(), cancel_.get(), connection_->owner.cancelEvent(),
                           connection_->session->owner.cancelEvent()};
  const DWORD count = sizeof events / sizeof events[0];
  // While headers are awaited, the deadline is looked at this often.
  constexpr DWORD kHeaderCheckMs = 100;
  DWORD woken = WAIT_TIMEOUT;
  for (;;) {
    woken = WaitForMultipleObjects(count, events, FALSE,
                                   awaited == Awaited::kHeaders ? kHeaderCheckMs : INFINITE);
    if (woken != WAIT_TIMEOUT) break;
    ThrowIfHeadersTooLate();
  }
  if (woken == WAIT_OBJECT_0) {
    // Set by the status callback, which may have ended the wait before the
    // call completed (a refused redirect; the request is closed then).
    if (call_->redirectRefused) {
      throw InternetException(
          kErrorHttpRedirectFailed,
          std::string(name) + ": redirect " + std::to_string(call_->redirects.load()) + " refused");
    }
    const DWORD error = CompletionNumber(call_->error, awaited);
    if (error != ERROR_SUCCESS) {
      throw InternetException(error, std::string(name) + " failed: error " + std::to_string(error));
    }
    if (call_->result == FALSE) {
      throw InternetException(kErrorInternetInternalError,
                              std::string(name) + " failed without an error number");
    }
    return;
  }
  if (woken > WAIT_OBJECT_0 && woken < WAIT_OBJECT_0 + count) ThrowClosed("the request was closed");
  ThrowLastError("WaitForMultipleObjects");
}

void WinInetHttpRequest::AddRequestHeader(const std::string& name, const std::string& value) {
  ThrowIfClosed();
  if (sent_) throw InternetException(kErrorInternetInternalError, "the request was sent already");
  if (name.empty() || name.find_first_of(":\r\n") != std::string::npos ||
      value.find_first_of("\r\n") != std::string::npos) {
    throw InternetException(kErrorInternetInternalError, "not a header line: " + name);
  }
  const std::string line = name + ": " + value + "\r\n";
  Complete("HttpAddRequestHeadersA", Awaited::kHeaders, [&](HINTERNET handle) {
    return HttpAddRequestHeadersA(handle, line.c_str(), static_cast<DWORD>(line.size()),
                                  HTTP_ADDREQ_FLAG_ADD);
  });
}

bool WinInetHttpRequest::Send() {
  ThrowIfClosed();
  if (sent_) throw InternetException(kErrorInternetInternalError, "the request was sent already");
  sent_ = true;
  try {
    Complete("HttpSendRequestA", Awaited::kHeaders,
             [](HINTERNET handle) { return HttpSendRequestA(handle, nullptr, 0, nullptr, 0); });
    call_->reachedNetwork.Set();  // a read left pending waits on the server
    // A synchronous completion has counted its redirects already.
    if (call_->redirectRefused) {
      throw InternetException(kErrorHttpRedirectFailed, "HttpSendRequestA: redirect refused");
    }
    if (!HeaderBlockWithinLimits(RawHeaders())) {
      throw InternetException(kErrorHttpInvalidServerResponse,
                              "the response's header block is over the client's limits");
    }
    ThrowIfRedirectNotFollowed();
  } catch (const InternetException& failure) {
    // Closing the handle ends the request on Windows, which would otherwise
    // go on to the redirect; Wine's thread goes on regardless. A request
    // whose headers broke a bound is ended too, whether or not they are in.
    if (failure.error() != kErrorInternetOperationCancelled) Close();
    throw;
  }
  return true;
}

// Automatic redirects are on, so a final 301, 302, 303, 307 or 308 with a
// Location is one WinINet gave up on without failing: Wine returns a
// redirect to another scheme as the response (and does not follow 308),
// where Windows fails with 12156.
void WinInetHttpRequest::ThrowIfRedirectNotFollowed() {
  uint32_t status = 0;
  if (!QueryInfoStatusCode(&status)) return;
  if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308) return;
  std::string location;
  if (!QueryInfoHeader("Location", &location)) return;
  throw InternetException(kErrorHttpRedirectFailed,
                          "redirect " + std::to_string(status) + " not followed: " + location);
}

// WinINet ends a body that the connection cut short of its Content-Length
// as if it were whole (Wine's reads give 0 at the close). A length counts
// unless the status has no body (RFC 9110 15.3.5, 15.4.5) or the body has a
// transfer coding, which overrides it (RFC 9112 6.3).
bool WinInetHttpRequest::BodyCutShort() {
  uint64_t announced = 0;
  if (!QueryInfoContentLength(&announced) || bodyBytes_ >= announced) return false;
  uint32_t status = 0;
  if (!QueryInfoStatusCode(&status) || status == 204 || status == 304) return false;
  std::string coding;
  return !QueryInfoHeader("Transfer-Encoding", &coding);
}

DWORD WinInetHttpRequest::QueryInfo(DWORD level, void* buffer, DWORD* length) {
  std::lock_guard<std::mutex> lock(handleMutex_);
  if (handle_ == nullptr) ThrowClosed("the request was closed");
  if (HttpQueryInfoA(handle_, level, buffer, length, nullptr)) return ERROR_SUCCESS;
  const DWORD error = GetLastError();
  if (error == ERROR_HTTP_HEADER_NOT_FOUND || error == ERROR_INSUFFICIENT_BUFFER) return error;
  ThrowLastError("HttpQueryInfoA");
}

bool WinInetHttpRequest::QueryInfoStatusCode(uint32_t* status) {
  ThrowIfClosed();
  if (!sent_) return false;
  DWORD code = 0;
  DWORD length = sizeof code;
  if (QueryInfo(HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &code, &length) != ERROR_SUCCESS ||
      code == 0) {
    return false;
  }
  *status = code;
  return true;
}

bool WinInetHttpRequest::QueryInfoContentLength(uint64_t* length) {
  // As text: HTTP_QUERY_FLAG_NUMBER gives 32 bits, and a body may be longer.
  std::string text;
  if (!QueryInfoHeader("Content-Length", &text) || text.empty() || text.size() > 19) return false;
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  *length = value;
  return true;
}

bool WinInetHttpRequest::QueryInfoHeader(const std::string& name, std::string* value) {
  ThrowIfClosed();
  if (!sent_ || name.empty()) return false;
  // HTTP_QUERY_CUSTOM takes the name in the buffer and gives the value back
  // in it; a short buffer gets the length needed.
  std::string buffer(std::max<size_t>(name.size() + 1, 256), '\0');
  for (;;) {
    std::memcpy(&buffer[0], name.c_str(), name.size() + 1);
    DWORD length = static_cast<DWORD>(buffer.size());
    const DWORD result = QueryInfo(HTTP_QUERY_CUSTOM, &buffer[0], &length);
    if (result == ERROR_HTTP_HEADER_NOT_FOUND) return false;
    if (result == ERROR_SUCCESS) {
      value->assign(buffer.data(), length);
      return true;
    }
    buffer.assign(std::max<size_t>(length + 1, name.size() + 1), '\0');
  }
}

uint32_t WinInetHttpRequest::Read(void* buffer, uint32_t count) {
  ThrowIfClosed();
  RequireSent();
  auto* out = static_cast<unsigned char*>(buffer);
  size_t filled = 0;
  for (;;) {
    const size_t taken = std::min<size_t>(count - filled, chunkFilled_ - chunkOffset_);
    std::memcpy(out + filled, call_->chunk.data() + chunkOffset_, taken);
    chunkOffset_ += taken;
    filled += taken;
    if (filled == count) return static_cast<uint32_t>(filled);
    if (ended_) {
      // A cut-off body fails the read that finds its end, or the next one
      // when this one has bytes to hand out, and every read after.
      if (cutShort_ && filled == 0) {
        throw InternetException(
            kErrorInternetConnectionAborted,
            "the connection closed after " + std::to_string(bodyBytes_) + " bytes of the body");
      }
      return static_cast<uint32_t>(filled);
    }
    // A pending read completes later into the call's own chunk and count,
    // which outlive this request if a cancel abandons the read.
    chunkOffset_ = chunkFilled_ = 0;
    // InternetReadFileExA, not InternetReadFile: Wine's InternetReadFile
    // writes 0 to the count once the read has gone pending, which can be
    // after the read has already completed on WinINet's thread, so that the
    // count of a whole chunk read was lost and the body seemed to end early
    // (seen under load: a 32 MiB body ended after a few MiB, as if whole).
    // InternetReadFileExA writes the count only where the read ends.
    INTERNET_BUFFERSA& read = call_->read;
    read = INTERNET_BUFFERSA{};
    read.dwStructSize = sizeof read;
    read.lpvBuffer = call_->chunk.data();
    read.dwBufferLength = kChunkSize;
    Complete("InternetReadFileExA", Awaited::kBody, [this](HINTERNET handle) {
      return InternetReadFileExA(handle, &call_->read, IRF_ASYNC, call_->context);
    });
    chunkFilled_ = call_->read.dwBufferLength;
    bodyBytes_ += chunkFilled_;
    ended_ = chunkFilled_ == 0;
    if (ended_) cutShort_ = BodyCutShort();
  }
}

}  // namespace

std::shared_ptr<HttpRequest> MakeWinInetRequest(std::shared_ptr<ConnectionState> connection,
                                                const std::string& object,
                                                const std::vector<std::string>& acceptTypes,
                                                const std::string& version, uint32_t flags) {
  if (version != "HTTP/1.1" && version != "HTTP/1.0") {
    throw InternetException(kErrorInternetInternalError, "unsupported HTTP version " + version);
  }
  const std::string target = WireObject(connection->host, object);
  std::vector<const char*> accept;
  for (const std::string& type : acceptTypes) accept.push_back(type.c_str());
  accept.push_back(nullptr);
  const DWORD requestFlags =
      (flags & (kInternetFlagReload | kInternetFlagDontCache | kInternetFlagSecure)) |
      connection->session->requestFlags;

  auto call = std::make_shared<AsyncCall>();
  call->chunk.resize(kChunkSize);
  const SessionState& session = *connection->session;
  return connection->owner.OpenChild([&](HINTERNET parent) {
    const DWORD_PTR context = Register(call);
    HINTERNET handle =
        HttpOpenRequestA(parent, "GET", target.c_str(), version.c_str(), nullptr,
                         acceptTypes.empty() ? nullptr : accept.data(), requestFlags, context);
    if (handle == nullptr) {
      const DWORD error = GetLastError();
      Forget(context);
      SetLastError(error);
      ThrowLastError("HttpOpenRequestA");
    }
    call->handle = handle;
    std::shared_ptr<WinInetHttpRequest> request;
    try {
      request = std::make_shared<WinInetHttpRequest>(connection, call, handle);
    } catch (...) {
      InternetCloseHandle(handle);  // its closing forgets the context
      throw;
    }
    // The session's timeouts, set on the request itself as well, so that
    // they hold whether or not WinINet hands a session's on to its children.
    DWORD connectTimeout = session.connectTimeoutMs;
    DWORD receiveTimeout = session.receiveTimeoutMs;
    if (!InternetSetOptionA(handle, INTERNET_OPTION_CONNECT_TIMEOUT, &connectTimeout,
                            sizeof connectTimeout) ||
        !InternetSetOptionA(handle, INTERNET_OPTION_RECEIVE_TIMEOUT, &receiveTimeout,
                            sizeof receiveTimeout)) {
      ThrowLastError("InternetSetOptionA");
    }
    return request;
  });
}

}  // namespace wininetbackend
}  // namespace velmo
