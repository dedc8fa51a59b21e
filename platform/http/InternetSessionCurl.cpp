// The Internet session and HTTP connection on libcurl, the one-time libcurl
// set-up and the request URL.
#include <cctype>
#include <new>
#include <string>

#include "platform/http/BackendCurl.h"
#include "platform/http/InternetException.h"
#include "platform/http/RequestRules.h"
#include "platform/wininet/WinInetErrors.h"

namespace velmo {
namespace curlbackend {
namespace {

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

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A percent escape with an upper-case digit, as libcurl lower-cases in a
// URL part set on its own.
bool HasUpperCaseEscape(const std::string& text) {
  for (size_t i = 0; i + 2 < text.size(); ++i) {
    if (text[i] == '%' && IsHexDigit(text[i + 1]) && IsHexDigit(text[i + 2]) &&
        (std::isupper(static_cast<unsigned char>(text[i + 1])) ||
         std::isupper(static_cast<unsigned char>(text[i + 2])))) {
      return true;
    }
  }
  return false;
}

// libcurl writes the absolute URL, which is the request target a proxy
// gets, without an empty query: "/p?" would reach a proxy as "/p". With the
// '?' moved into the path it goes out in both forms. Setting the path on its
// own lower-cases its percent escapes, so a path that holds upper-case ones
// keeps them and loses the empty query through a proxy instead.
void KeepEmptyQuery(CURLU* url, const std::string& escaped) {
  if (escaped.find('?') != escaped.size() - 1 || HasUpperCaseEscape(escaped)) return;
  Check("curl_url_set(CURLUPART_PATH)", curl_url_set(url, CURLUPART_PATH, escaped.c_str(), 0));
  Check("curl_url_set(CURLUPART_QUERY)", curl_url_set(url, CURLUPART_QUERY, nullptr, 0));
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
    CheckHostName(host);
    auto connection = std::make_shared<ConnectionState>();
    connection->session = state_;
    connection->host = host;
    connection->port = port;
    return std::make_shared<CurlHttpConnection>(std::move(connection));
  }

  void Close() noexcept override { state_->closed = true; }

 private:
  std::shared_ptr<SessionState> state_;
};

}  // namespace

UrlHandle RequestUrl(const ConnectionState& connection, const std::string& object, bool secure) {
  const std::string escaped = WireObject(connection.host, object);
  UrlHandle url(curl_url());
  if (!url) throw std::bad_alloc();
  // The path and query are parsed as one URL, not set part by part, so that
  // libcurl keeps them as they are (a part set alone has its escapes
  // lower-cased); and as is, with their dot segments. The host is set on its
  // own: parsed, a numeric one would be rewritten ("127.1" as "127.0.0.1").
  std::string text;
  text.reserve(sizeof "https://host.invalid" + escaped.size());
  text.append(secure ? "https://" : "http://").append("host.invalid").append(escaped);
  const CURLUcode parsed = curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_PATH_AS_IS);
  if (parsed == CURLUE_OUT_OF_MEMORY) throw std::bad_alloc();
  if (parsed != CURLUE_OK) {
    throw InternetException(kErrorInternetInvalidUrl,
                            std::string("not a request address: ") + curl_url_strerror(parsed));
  }
  Check("curl_url_set(CURLUPART_HOST)",
        curl_url_set(url.get(), CURLUPART_HOST, connection.host.c_str(), 0));
  // The scheme's own port goes without saying (and without a parse).
  if (connection.port != (secure ? 443 : 80)) {
    Check("curl_url_set(CURLUPART_PORT)",
          curl_url_set(url.get(), CURLUPART_PORT, std::to_string(connection.port).c_str(), 0));
  }
  KeepEmptyQuery(url.get(), escaped);
  return url;
}

}  // namespace curlbackend

std::shared_ptr<InternetSession> OpenInternetSession(const std::string& userAgent, uint32_t) {
  if (const char* problem = curlbackend::CurlProblem()) {
    throw InternetException(kErrorInternetInternalError, problem);
  }
  auto state = std::make_shared<curlbackend::SessionState>();
  state->userAgent = userAgent;
  state->connectTimeoutMs = TimeoutSetting("VELMO_CONNECT_TIMEOUT_MS");
  state->receiveTimeoutMs = TimeoutSetting("VELMO_RECEIVE_TIMEOUT_MS");
  return std::make_shared<curlbackend::CurlInternetSession>(std::move(state));
}

// libcurl calls back only inside the calls the library makes.
void PrepareHttpForUnload() noexcept {}

}  // namespace velmo
