// The Internet session and HTTP connection on WinINet in asynchronous mode,
// the host check and the request object.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/http/BackendWinInet.h"

#include <cerrno>
#include <cstdlib>
#include <new>
#include <string>

#include "platform/http/InternetException.h"
#include "platform/http/WinInetErrors.h"

namespace velmo {
namespace wininetbackend {
namespace {

// The platform's default connect and receive timeouts.
constexpr uint32_t kDefaultTimeoutMs = 60000;

// A timeout setting in milliseconds; unset, empty, zero or malformed values
// give the default.
uint32_t TimeoutSetting(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text < '0' || *text > '9') return kDefaultTimeoutMs;
  errno = 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0' || value == 0 || value > 0xFFFFFFFFull) return kDefaultTimeoutMs;
  return static_cast<uint32_t>(value);
}

// Bytes that no request-target may hold (RFC 9112 3.2, RFC 3986 2): controls
// and space, which would end the request line or split it and so add a
// header of the caller's choosing; '#', which would end the target at a
// fragment; and everything beyond ASCII.
bool NeedsEscape(unsigned char c) { return c <= 0x20 || c >= 0x7f || c == '#'; }

bool IsAsciiAlphanumeric(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A registered name of ASCII letters, digits, '-', '.' and '_', or an IPv6
// literal in brackets (RFC 3986 3.2.2), of at most 255 bytes (RFC 1035
// 2.3.4), so that no host text can turn into user information, a port or a
// path of the address WinINet builds.
void CheckHostName(const std::string& host) {
  constexpr size_t kLongestName = 255;
  bool valid = !host.empty() && host.size() <= kLongestName;
  if (valid && host.front() == '[') {
    IN6_ADDR address{};
    valid = host.back() == ']' &&
            inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &address) == 1;
  } else {
    for (size_t i = 0; valid && i < host.size(); ++i) {
      const auto c = static_cast<unsigned char>(host[i]);
      valid = IsAsciiAlphanumeric(c) || c == '-' || c == '.' || c == '_';
    }
  }
  if (!valid) {
    throw InternetException(kErrorInternetNameNotResolved,
                            "not a host name: " + host.substr(0, kLongestName));
  }
}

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
                                              const std::string& version,
                                              uint32_t flags) override {
    if (state_->Closed()) ThrowClosed("the HTTP connection was closed");
    return MakeWinInetRequest(state_, object, acceptTypes, version, flags);
  }

  void Close() noexcept override { state_->Close(); }

 private:
  std::shared_ptr<ConnectionState> state_;
};

class WinInetInternetSession final : public InternetSession {
 public:
  explicit WinInetInternetSession(std::shared_ptr<SessionState> state)
      : state_(std::move(state)) {}

  std::shared_ptr<HttpConnection> GetHttpConnection(const std::string& host,
                                                    uint16_t port) override {
    if (state_->owner.Closed()) ThrowClosed("the Internet session was closed");
    CheckHostName(host);
    auto connection = state_->owner.OpenChild([&](HINTERNET session) {
      auto state = std::make_shared<ConnectionState>();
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

 private:
  std::shared_ptr<SessionState> state_;
};

}  // namespace

Event::Event(bool manualReset) : handle_(CreateEventA(nullptr, manualReset, FALSE, nullptr)) {
  if (handle_ == nullptr) ThrowLastError("CreateEventA");
}

Event::~Event() { CloseHandle(handle_); }

HandleOwner::HandleOwner() = default;

void HandleOwner::Close() noexcept {
  // The flag and the event first: a wait below ends at once, and no child
  // is opened from here on.
  closed_ = true;
  cancel_.Set();
  std::vector<std::weak_ptr<Closable>> children;
  HINTERNET handle = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    children.swap(children_);
    std::swap(handle, handle_);
  }
  for (const auto& weak : children) {
    if (const auto child = weak.lock()) child->Close();
  }
  if (handle != nullptr) InternetCloseHandle(handle);
}

void ThrowLastError(const char* call) {
  const DWORD error = GetLastError();
  if (error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY) throw std::bad_alloc();
  throw InternetException(error, std::string(call) + " failed: error " + std::to_string(error));
}

void ThrowClosed(const char* what) {
  throw InternetException(kErrorInternetOperationCancelled, what);
}

std::string RequestObject(const std::string& host, const std::string& object) {
  if (object.empty() || object.front() != '/') {
    throw InternetException(kErrorInternetInvalidUrl, "the object is not a path");
  }
  if (host.size() + object.size() > kMaxRequestAddressLength) {
    throw InternetException(kErrorInternetInvalidUrl,
                            "request address longer than " +
                                std::to_string(kMaxRequestAddressLength) + " bytes");
  }
  // Percent-encoded here (RFC 3986 2.1, upper-case digits), every other byte
  // as it is: WinINet itself would encode only the spaces.
  static const char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  escaped.reserve(object.size());
  for (const char ch : object) {
    const auto c = static_cast<unsigned char>(ch);
    if (NeedsEscape(c)) {
      escaped += '%';
      escaped += kHex[c >> 4];
      escaped += kHex[c & 0x0f];
    } else {
      escaped += ch;
    }
  }
  return escaped;
}

}  // namespace wininetbackend

std::shared_ptr<InternetSession> OpenInternetSession(const std::string& userAgent,
                                                     uint32_t flags) {
  auto state = std::make_shared<wininetbackend::SessionState>();
  state->connectTimeoutMs = wininetbackend::TimeoutSetting("VELMO_CONNECT_TIMEOUT_MS");
  state->receiveTimeoutMs = wininetbackend::TimeoutSetting("VELMO_RECEIVE_TIMEOUT_MS");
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
