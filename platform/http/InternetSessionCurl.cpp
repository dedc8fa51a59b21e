// The Internet session and HTTP connection on libcurl, the one-time libcurl
// set-up, and the request URL.
#include <cerrno>
#include <cstdlib>
#include <new>
#include <string>

#include "platform/http/BackendCurl.h"
#include "platform/http/InternetException.h"
#include "platform/http/WinInetErrors.h"

namespace velmo {
namespace curlbackend {
namespace {

// The platform's default connect and receive timeouts.
constexpr uint32_t kDefaultTimeoutMs = 60000;

// Initialises libcurl once per process (it is never cleaned up: requests may
// still run on other threads at exit) and checks that a name lookup runs
// asynchronously, so that closing a request interrupts it. Returns null when
// ready, else why not.
const char* CurlProblem() {
  static const char* const problem = []() -> const char* {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return "curl_global_init failed";
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    if ((info->features & CURL_VERSION_ASYNCHDNS) == 0) {
      return "libcurl has no threaded resolver: a name lookup could not be cancelled";
    }
    if ((info->features & CURL_VERSION_THREADSAFE) == 0) {
      return "libcurl is not built thread-safe";
    }
    return nullptr;
  }();
  return problem;
}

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

// Bytes that would end the request line or split it: controls and space.
bool BreaksRequestLine(unsigned char c) { return c <= 0x20 || c == 0x7f; }

// The object with every byte that would break the request line
// percent-encoded (RFC 3986 2.1), so that no text can add a header.
std::string EscapeObject(const std::string& object) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  escaped.reserve(object.size());
  for (const char ch : object) {
    const auto c = static_cast<unsigned char>(ch);
    if (BreaksRequestLine(c)) {
      escaped += '%';
      escaped += kHex[c >> 4];
      escaped += kHex[c & 0x0f];
    } else {
      escaped += ch;
    }
  }
  return escaped;
}

class CurlHttpConnection final : public HttpConnection {
 public:
  explicit CurlHttpConnection(std::shared_ptr<ConnectionState> state) : state_(std::move(state)) {}

  std::shared_ptr<HttpRequest> OpenGetRequest(const std::string& object,
                                              const std::vector<std::string>& acceptTypes,
                                              const std::string& version,
                                              uint32_t flags) override {
    if (state_->Closed()) {
      throw InternetException(kErrorInternetOperationCancelled, "the HTTP connection was closed");
    }
    return MakeCurlRequest(state_, object, acceptTypes, version, flags);
  }

  void Close() noexcept override { state_->closed = true; }

 private:
  std::shared_ptr<ConnectionState> state_;
};

class CurlInternetSession final : public InternetSession {
 public:
  explicit CurlInternetSession(std::shared_ptr<SessionState> state) : state_(std::move(state)) {}

  std::shared_ptr<HttpConnection> GetHttpConnection(const std::string& host,
                                                    uint16_t port) override {
    if (state_->closed) {
      throw InternetException(kErrorInternetOperationCancelled, "the Internet session was closed");
    }
    auto connection = std::make_shared<ConnectionState>();
    connection->session = state_;
    connection->origin = OriginUrl(host, port);
    return std::make_shared<CurlHttpConnection>(std::move(connection));
  }

  void Close() noexcept override { state_->closed = true; }

 private:
  std::shared_ptr<SessionState> state_;
};

}  // namespace

UrlHandle OriginUrl(const std::string& host, uint16_t port) {
  if (host.empty()) throw InternetException(kErrorInternetNameNotResolved, "empty host name");
  UrlHandle url(curl_url());
  if (!url) throw std::bad_alloc();
  Check("curl_url_set(CURLUPART_SCHEME)", curl_url_set(url.get(), CURLUPART_SCHEME, "http", 0));
  const CURLUcode hostResult = curl_url_set(url.get(), CURLUPART_HOST, host.c_str(), 0);
  if (hostResult == CURLUE_OUT_OF_MEMORY) throw std::bad_alloc();
  if (hostResult != CURLUE_OK) {
    throw InternetException(kErrorInternetNameNotResolved,
                            std::string("not a host name: ") + curl_url_strerror(hostResult));
  }
  Check("curl_url_set(CURLUPART_PORT)",
        curl_url_set(url.get(), CURLUPART_PORT, std::to_string(port).c_str(), 0));
  return url;
}

UrlHandle RequestUrl(const UrlHandle& origin, const std::string& object, bool secure) {
  UrlHandle url(curl_url_dup(origin.get()));
  if (!url) throw std::bad_alloc();
  if (secure) {
    Check("curl_url_set(CURLUPART_SCHEME)", curl_url_set(url.get(), CURLUPART_SCHEME, "https", 0));
  }
  const std::string escaped = EscapeObject(object);
  const std::string::size_type question = escaped.find('?');
  Check("curl_url_set(CURLUPART_PATH)",
        curl_url_set(url.get(), CURLUPART_PATH, escaped.substr(0, question).c_str(), 0));
  if (question != std::string::npos) {
    Check("curl_url_set(CURLUPART_QUERY)",
          curl_url_set(url.get(), CURLUPART_QUERY, escaped.c_str() + question + 1, 0));
  }
  return url;
}

}  // namespace curlbackend

std::shared_ptr<InternetSession> OpenInternetSession(const std::string& userAgent, uint32_t) {
  if (const char* problem = curlbackend::CurlProblem()) {
    throw InternetException(kErrorInternetInternalError, problem);
  }
  auto state = std::make_shared<curlbackend::SessionState>();
  state->userAgent = userAgent;
  state->connectTimeoutMs = curlbackend::TimeoutSetting("VELMO_CONNECT_TIMEOUT_MS");
  state->receiveTimeoutMs = curlbackend::TimeoutSetting("VELMO_RECEIVE_TIMEOUT_MS");
  return std::make_shared<curlbackend::CurlInternetSession>(std::move(state));
}

}  // namespace velmo
