// A GET request on WinINet in asynchronous mode. Send and Read start the
// call and, when WinINet answers ERROR_IO_PENDING, wait for its completion
// or for a cancel event (WaitForMultipleObjects); Close, from any thread,
// sets the request's event and closes its handle. The status callback and
// the table it finds the waiting calls in are here too.
#include <winsock2.h>

#include "platform/http/BackendWinInet.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>

#include "base/NeverDestroyed.h"
#include "platform/http/InternetException.h"
#include "platform/http/RequestRules.h"
#include "platform/wininet/WinInetErrors.h"

namespace velmo {
namespace wininetbackend {
namespace {

// One network read's worth: what Read holds of the body beyond the caller's
// buffer is at most this.
constexpr DWORD kChunkSize = 64 * 1024;

// The calls that WinINet may still complete, by context. It is never
// destroyed: WinINet's threads may report on handles while the process
// exits.
struct CallTable {
  std::mutex mutex;
  DWORD_PTR lastContext = 0;
  std::unordered_map<DWORD_PTR, std::shared_ptr<AsyncCall>> calls;
};

CallTable& Calls() {
  static NeverDestroyed<CallTable> table;
  return table.get();
}

std::shared_ptr<AsyncCall> Find(DWORD_PTR context) {
  CallTable& table = Calls();
  std::lock_guard<std::mutex> lock(table.mutex);
  const auto found = table.calls.find(context);
  return found == table.calls.end() ? nullptr : found->second;
}

// Wine's WinINet hands a receive timeout of the socket on as Winsock's
// WSAETIMEDOUT, where Windows reports ERROR_INTERNET_TIMEOUT.
DWORD WinInetNumber(DWORD error) {
  return error == WSAETIMEDOUT ? kErrorInternetTimeout : error;
}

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

 private:
  void ThrowIfClosed() const;
  void RequireSent() const;
  // Runs `start` on the handle; when it is pending, waits for its
  // completion. Throws its failure, or 12017 once the request is closed.
  template <typename Start>
  void Complete(const char* name, Start start);
  void WaitForCompletion(const char* name);
  // HttpQueryInfoA on the handle: ERROR_SUCCESS, or
  // ERROR_HTTP_HEADER_NOT_FOUND, or ERROR_INSUFFICIENT_BUFFER with the length
  // needed; any other failure throws.
  DWORD QueryInfo(DWORD level, void* buffer, DWORD* length);

  const std::shared_ptr<ConnectionState> connection_;
  const std::shared_ptr<AsyncCall> call_;
  Event cancel_{true};
  std::atomic<bool> closed_{false};
  // Held while a WinINet call runs on the handle, so that a Close from
  // another thread never closes it under the call: closed, its number may
  // be given to another thread's new handle.
  std::mutex handleMutex_;
  HINTERNET handle_;

  // The rest belongs to the thread that runs the request.
  bool sent_ = false;
  bool ended_ = false;
  size_t chunkOffset_ = 0;  // the part of call_->chunk not handed out yet
  size_t chunkFilled_ = 0;
};

void WinInetHttpRequest::Close() noexcept {
  // The event first: a wait in another thread ends at once, whether or not
  // WinINet aborts the call on the closed handle (Wine lets a blocked read
  // run on until the server closes).
  closed_ = true;
  cancel_.Set();
  HINTERNET handle = nullptr;
  {
    std::lock_guard<std::mutex> lock(handleMutex_);
    std::swap(handle, handle_);
  }
  if (handle != nullptr) InternetCloseHandle(handle);
}

void WinInetHttpRequest::ThrowIfClosed() const {
  if (closed_ || connection_->Closed()) ThrowClosed("the request was closed");
}

void WinInetHttpRequest::RequireSent() const {
  if (!sent_) throw InternetException(kErrorInternetInternalError, "the request was not sent");
}

template <typename Start>
void WinInetHttpRequest::Complete(const char* name, Start start) {
  BOOL done = FALSE;
  DWORD error = ERROR_SUCCESS;
  {
    std::lock_guard<std::mutex> lock(handleMutex_);
    if (handle_ == nullptr || connection_->Closed()) ThrowClosed("the request was closed");
    done = start(handle_);
    if (!done) error = GetLastError();
  }
  if (done) return;
  if (error != ERROR_IO_PENDING) {
    SetLastError(WinInetNumber(error));
    ThrowLastError(name);
  }
  WaitForCompletion(name);
}

void WinInetHttpRequest::WaitForCompletion(const char* name) {
  const HANDLE events[] = {call_->completed.get(), cancel_.get(),
                           connection_->owner.cancelEvent(),
                           connection_->session->owner.cancelEvent()};
  const DWORD count = sizeof events / sizeof events[0];
  const DWORD woken = WaitForMultipleObjects(count, events, FALSE, INFINITE);
  if (woken == WAIT_OBJECT_0) {
    const DWORD error = WinInetNumber(call_->error);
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
  Complete("HttpAddRequestHeadersA", [&](HINTERNET handle) {
    return HttpAddRequestHeadersA(handle, line.c_str(), static_cast<DWORD>(line.size()),
                                  HTTP_ADDREQ_FLAG_ADD);
  });
}

bool WinInetHttpRequest::Send() {
  ThrowIfClosed();
  if (sent_) throw InternetException(kErrorInternetInternalError, "the request was sent already");
  sent_ = true;
  Complete("HttpSendRequestA", [](HINTERNET handle) {
    return HttpSendRequestA(handle, nullptr, 0, nullptr, 0);
  });
  return true;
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
    if (filled == count || ended_) return static_cast<uint32_t>(filled);
    // A pending read completes later into the call's own chunk and count,
    // which outlive this request if a cancel abandons the read.
    chunkOffset_ = chunkFilled_ = 0;
    call_->bytesRead = 0;
    Complete("InternetReadFile", [this](HINTERNET handle) {
      return InternetReadFile(handle, call_->chunk.data(), kChunkSize, &call_->bytesRead);
    });
    chunkFilled_ = call_->bytesRead;
    ended_ = chunkFilled_ == 0;
  }
}

}  // namespace

DWORD_PTR Register(std::shared_ptr<AsyncCall> call) {
  CallTable& table = Calls();
  std::lock_guard<std::mutex> lock(table.mutex);
  // Never 0: WinINet reports nothing for a handle of context 0.
  do {
    ++table.lastContext;
  } while (table.lastContext == 0 || table.calls.count(table.lastContext) != 0);
  call->context = table.lastContext;
  table.calls.emplace(call->context, std::move(call));
  return table.lastContext;
}

void Forget(DWORD_PTR context) {
  CallTable& table = Calls();
  std::lock_guard<std::mutex> lock(table.mutex);
  table.calls.erase(context);
}

size_t OutstandingCalls() {
  CallTable& table = Calls();
  std::lock_guard<std::mutex> lock(table.mutex);
  return table.calls.size();
}

void CALLBACK OnStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD) {
  if (status == INTERNET_STATUS_REQUEST_COMPLETE) {
    const std::shared_ptr<AsyncCall> call = Find(context);
    if (call == nullptr) return;
    const auto* result = static_cast<const INTERNET_ASYNC_RESULT*>(info);
    call->result = result->dwResult;
    call->error = result->dwError;
    call->completed.Set();
  } else if (status == INTERNET_STATUS_HANDLE_CLOSING) {
    Forget(context);  // WinINet writes nothing for this handle any more
  }
}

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
    HINTERNET handle = HttpOpenRequestA(parent, "GET", target.c_str(), version.c_str(), nullptr,
                                        acceptTypes.empty() ? nullptr : accept.data(),
                                        requestFlags, context);
    if (handle == nullptr) {
      const DWORD error = GetLastError();
      Forget(context);
      SetLastError(error);
      ThrowLastError("HttpOpenRequestA");
    }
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
