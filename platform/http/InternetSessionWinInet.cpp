// The Internet session and HTTP connection on WinINet in asynchronous mode.
#include "platform/http/BackendWinInet.h"

#include <atomic>
#include <memory>
#include <new>
#include <string>

#include "platform/http/InternetException.h"
#include "platform/http/RequestRules.h"
#include "platform/wininet/WinInetErrors.h"

namespace velmo {
namespace wininetbackend {
namespace {

// Copies the value into a DWORD because WinINet takes the option by pointer and size. A failure
// throws under the given name, so the message tells which of the two timeouts was refused.
void SetTimeout(HINTERNET handle, DWORD option, uint32_t milliseconds, const char* name) {
  DWORD value = milliseconds;
  if (!InternetSetOptionA(handle, option, &value, sizeof value)) ThrowLastError(name);
}

class WinInetHttpConnection final : public HttpConnection {
 public:
  explicit WinInetHttpConnection(std::shared_ptr<ConnectionState> state)
      : state_(std::move(state)) {}

  std::shared_ptr<HttpRequest> OpenGetRequest(const std::string& object,
                                              const std::vector<std::string>& acceptTypes,
                                              const std::string& version, uint32_t flags) override {
    if (state_->Closed()) ThrowClosed("the HTTP connection was closed");
    return MakeWinInetRequest(state_, object, acceptTypes, version, flags);
  }

  void Close() noexcept override { state_->Close(); }
  void Cancel() noexcept override { state_->Cancel(); }

 private:
  std::shared_ptr<ConnectionState> state_;
};

class WinInetInternetSession final : public InternetSession {
 public:
  explicit WinInetInternetSession(std::shared_ptr<SessionState> state) : state_(std::move(state)) {}

  std::shared_ptr<HttpConnection> GetHttpConnection(const std::string& host,
                                                    uint16_t port) override {
    // Tested before the host name, so a closed session reports the cancellation even when the host
    // is bad as well.
    if (state_->owner.Closed()) ThrowClosed("the Internet session was closed");
    CheckHostName(host);
    auto connection = state_->owner.OpenChild([&](HINTERNET session) {
      auto state = std::make_shared<ConnectionState>();
      // Keeps the session's state alive as long as the connection's: a waiting request also waits
      // on the session's cancel event and reads its timeouts and flags.
      state->session = state_;
      state->host = host;
      // Context 0: the connection's own handle has no asynchronous calls to
      // report; its requests have contexts of their own.
      HINTERNET handle = InternetConnectA(session, host.c_str(), port, nullptr, nullptr,
                                          INTERNET_SERVICE_HTTP, 0, 0);
      if (handle == nullptr) ThrowLastError("InternetConnectA");
      state->owner.Adopt(handle);
      return state;
    });
    return std::make_shared<WinInetHttpConnection>(std::move(connection));
  }

  void Close() noexcept override { state_->Close(); }
  void Cancel() noexcept override { state_->Cancel(); }

 private:
  std::shared_ptr<SessionState> state_;
};

}  // namespace

namespace {
std::atomic<size_t> g_liveSessions{0};
}  // namespace

SessionState::SessionState() { ++g_liveSessions; }

SessionState::~SessionState() {
  owner.Close();
  --g_liveSessions;
}

size_t LiveSessions() noexcept { return g_liveSessions; }

// The event starts unset. With manualReset true it stays set once signalled, so a wait begun after
// a cancel ends at once too; with false, one finished wait resets it.
Event::Event(bool manualReset) : handle_(CreateEventA(nullptr, manualReset, FALSE, nullptr)) {
  if (handle_ == nullptr) ThrowLastError("CreateEventA");
}

Event::~Event() { CloseHandle(handle_); }

HandleOwner::HandleOwner() = default;

void HandleOwner::Cancel() noexcept {
  // The flag and the event first: a wait below ends at once, and no child
  // is opened from here on.
  closed_ = true;
  cancel_.Set();
}

bool HandleOwner::Close() noexcept {
  Cancel();
  std::vector<std::weak_ptr<Closable>> children;
  HINTERNET handle = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    children.swap(children_);
    std::swap(handle, handle_);
  }
  // The children that keep their handles are asked again at the next Close.
  std::vector<std::weak_ptr<Closable>> keeping;
  for (const auto& weak : children) {
    const auto child = weak.lock();
    if (child != nullptr && child->CloseForParent()) keeping.push_back(weak);
  }
  if (handle == nullptr) return false;
  // Read after the children's closes: a child counts its close before its
  // handle leaves it.
  if (!keeping.empty() || closesToCome_ > 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    handle_ = handle;
    children_.insert(children_.end(), keeping.begin(), keeping.end());
    return true;
  }
  CloseInternetHandle(handle);
  return false;
}

namespace {
std::atomic<bool> g_unloading{false};
}  // namespace

bool Unloading() noexcept { return g_unloading; }

bool QueueWinInetClose(HINTERNET handle) noexcept {
  // wininet.dll stays loaded for the work item. InternetCloseHandle has the
  // signature of a thread routine on both Windows ABIs (one pointer in, a
  // 32-bit result, WINAPI), which is what the work item is called as.
  HMODULE wininet = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                          reinterpret_cast<LPCSTR>(&InternetCloseHandle), &wininet)) {
    return false;
  }
  const auto routine =
      reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void*>(&InternetCloseHandle));
  return QueueUserWorkItem(routine, handle, WT_EXECUTEDEFAULT) != FALSE;
}

void CloseInternetHandle(HINTERNET handle) noexcept {
  if (g_unloading) InternetSetStatusCallbackA(handle, nullptr);
  InternetCloseHandle(handle);
}

HINTERNET HandleOwner::TakeHandle() noexcept {
  std::lock_guard<std::mutex> lock(mutex_);
  HINTERNET handle = nullptr;
  std::swap(handle, handle_);
  return handle;
}

namespace {

// A request's close handed to the thread pool, with what must stay open
// until it has run.
struct DeferredClose {
  HINTERNET request = nullptr;
  std::shared_ptr<ConnectionState> connection;
  HMODULE library = nullptr;  // this library, held until the close has run
};

void CALLBACK RunDeferredClose(PTP_CALLBACK_INSTANCE instance, void* context) {
  std::unique_ptr<DeferredClose> close(static_cast<DeferredClose*>(context));
  InternetCloseHandle(close->request);
  close->connection->owner.CloseDone();
  const HMODULE library = close->library;
  close.reset();  // the connection and its session close here, after the request
  // The loader unloads the library only once this callback has returned.
  FreeLibraryWhenCallbackReturns(instance, library);
}

}  // namespace

// At detach nothing of this library may run later, so the pool closes the
// session's handle with wininet.dll's own InternetCloseHandle, which closes
// the connection and the request below it, their status callbacks taken off
// first.
void CloseSessionOnThePool(HINTERNET request, ConnectionState& connection) noexcept {
  InternetSetStatusCallbackA(request, nullptr);
  const HINTERNET connectionHandle = connection.owner.TakeHandle();
  if (connectionHandle != nullptr) InternetSetStatusCallbackA(connectionHandle, nullptr);
  const HINTERNET session = connection.session->owner.TakeHandle();
  if (session == nullptr) return;  // closed already, and the request with it
  InternetSetStatusCallbackA(session, nullptr);
  if (!QueueWinInetClose(session)) InternetCloseHandle(session);
}

void CloseRequestElsewhere(HINTERNET handle, std::shared_ptr<ConnectionState> connection) noexcept {
  if (g_unloading) {
    CloseSessionOnThePool(handle, *connection);
    connection->owner.CloseDone();
    return;
  }
  const std::shared_ptr<ConnectionState> holder = connection;  // for the close here
  std::unique_ptr<DeferredClose> close;
  try {
    close.reset(new DeferredClose{handle, std::move(connection), nullptr});
  } catch (...) {
  }
  if (close != nullptr &&
      GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                         reinterpret_cast<LPCSTR>(&RunDeferredClose), &close->library)) {
    if (TrySubmitThreadpoolCallback(&RunDeferredClose, close.get(), nullptr)) {
      close.release();
      return;
    }
    FreeLibrary(close->library);
  }
  InternetCloseHandle(handle);  // here, reading on; the parents close after it
  holder->owner.CloseDone();
}

// Must follow the failed call directly, since another system call may overwrite the thread's last
// error. Error 12029 from InternetConnectA gives "InternetConnectA failed: error 12029"; the two
// memory errors become std::bad_alloc.
void ThrowLastError(const char* call) {
  const DWORD error = GetLastError();
  if (error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY) throw std::bad_alloc();
  throw InternetException(error, std::string(call) + " failed: error " + std::to_string(error));
}

void ThrowClosed(const char* what) {
  throw InternetException(kErrorInternetOperationCancelled, what);
}

}  // namespace wininetbackend

void PrepareHttpForUnload() noexcept {
  wininetbackend::g_unloading = true;
  wininetbackend::CloseRequestsAwaitingCompletion();
}

std::shared_ptr<InternetSession> OpenInternetSession(const std::string& userAgent, uint32_t flags) {
  auto state = std::make_shared<wininetbackend::SessionState>();
  state->connectTimeoutMs = TimeoutSetting("VELMO_CONNECT_TIMEOUT_MS");
  state->receiveTimeoutMs = TimeoutSetting("VELMO_RECEIVE_TIMEOUT_MS");
  state->requestFlags = flags & kInternetFlagDontCache;
  // The system's configured proxy; redirects and cookies are WinINet's own.
  HINTERNET handle = InternetOpenA(userAgent.c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr,
                                   nullptr, INTERNET_FLAG_ASYNC);
  if (handle == nullptr) wininetbackend::ThrowLastError("InternetOpenA");
  state->owner.Adopt(handle);  // closed with the state from here on
  if (InternetSetStatusCallbackA(handle, &wininetbackend::OnStatus) ==
      INTERNET_INVALID_STATUS_CALLBACK) {
    wininetbackend::ThrowLastError("InternetSetStatusCallbackA");
  }
  wininetbackend::SetTimeout(handle, INTERNET_OPTION_CONNECT_TIMEOUT, state->connectTimeoutMs,
                             "InternetSetOptionA(INTERNET_OPTION_CONNECT_TIMEOUT)");
  wininetbackend::SetTimeout(handle, INTERNET_OPTION_RECEIVE_TIMEOUT, state->receiveTimeoutMs,
                             "InternetSetOptionA(INTERNET_OPTION_RECEIVE_TIMEOUT)");
  return std::make_shared<wininetbackend::WinInetInternetSession>(std::move(state));
}

}  // namespace velmo
