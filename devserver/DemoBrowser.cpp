// velmo-demo-browser: the browser of the demo and the end-to-end tests. The
// library starts it with one address and stdout on /dev/null, so it fetches
// that address and writes what the page shows to the file named by
// VELMO_DEMO_BROWSER_OUTPUT, whole or not at all (temp file, then rename).
#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "devserver/BrowserText.h"

namespace {

using devserver::AddressAsSent;
using devserver::PageText;

constexpr const char* kUsage =
    "usage: VELMO_DEMO_BROWSER_OUTPUT=FILE velmo-demo-browser ADDRESS\n"
    "Fetches ADDRESS (http or https) and writes to FILE a line \"address: ADDRESS\",\n"
    "then \"status: CODE\" and the page's text, or \"error: WHY\".\n";
constexpr std::size_t kLargestPage = 1 << 20;
constexpr long kTimeoutSeconds = 30;

struct Fetched {
  std::string error;  // empty when a response arrived
  long status = 0;
  std::string contentType;
  std::string body;
};

std::size_t KeepBody(char* data, std::size_t size, std::size_t count, void* context) {
  auto* body = static_cast<std::string*>(context);
  const std::size_t bytes = size * count;
  if (body->size() + bytes > kLargestPage) return 0;  // ends the transfer
  body->append(data, bytes);
  return bytes;
}

// One GET, following redirects within http and https, as a browser would.
Fetched Fetch(const std::string& address) {
  Fetched fetched;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    fetched.error = "curl_easy_init failed";
    return fetched;
  }
  const std::string url = AddressAsSent(address);
  CURLcode code = CURLE_OK;
  // Each option in turn, stopping at the first that is refused.
  const auto set = [&](CURLoption option, auto value) {
    if (code == CURLE_OK) code = curl_easy_setopt(curl, option, value);
  };
  set(CURLOPT_URL, url.c_str());
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, 5L);
  set(CURLOPT_TIMEOUT, kTimeoutSeconds);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_USERAGENT, "velmo-demo-browser");
  set(CURLOPT_WRITEFUNCTION, KeepBody);
  set(CURLOPT_WRITEDATA, &fetched.body);
  if (code == CURLE_OK) code = curl_easy_perform(curl);
  if (code == CURLE_WRITE_ERROR) {
    fetched.error = "the page is larger than " + std::to_string(kLargestPage) + " bytes";
  } else if (code != CURLE_OK) {
    fetched.error = std::string(curl_easy_strerror(code)) + " (CURLcode " + std::to_string(code) + ")";
  } else {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &fetched.status);
    const char* type = nullptr;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
    if (type != nullptr) fetched.contentType = type;
  }
  curl_easy_cleanup(curl);
  return fetched;
}

std::string Report(const std::string& address, const Fetched& fetched) {
  std::string report = "address: " + address + "\n";
  if (!fetched.error.empty()) return report + "error: " + fetched.error + "\n";
  report += "status: " + std::to_string(fetched.status) + "\n";
  const bool html = fetched.contentType.find("html") != std::string::npos;
  report += html ? PageText(fetched.body) : fetched.body;
  if (!report.empty() && report.back() != '\n') report += '\n';
  return report;
}

// Writes `text` beside `path` and renames it into place, so that whoever
// waits for the file never sees part of it.
bool WriteWhole(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".partial." + std::to_string(getpid());
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n < 0) break;
    written += static_cast<std::size_t>(n);
  }
  const bool complete = close(fd) == 0 && written == text.size();
  if (!complete || rename(temporary.c_str(), path.c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const char* output = std::getenv("VELMO_DEMO_BROWSER_OUTPUT");
  if (argc != 2 || output == nullptr || *output == '\0') {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return 1;
  const Fetched fetched = Fetch(argv[1]);
  curl_global_cleanup();
  if (!WriteWhole(output, Report(argv[1], fetched))) {
    std::perror(output);
    return 1;
  }
  return fetched.error.empty() ? 0 : 1;
}
