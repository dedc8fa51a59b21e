// The fair libcurl baseline for a large body: what a libcurl user who keeps
// the body in memory would write, a buffer reserved from the Content-Length,
// with the library's receive buffer.
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <string>

namespace velmobench {

// The library's libcurl receive buffer, which the fair baseline uses too.
constexpr long kReceiveBufferSize = 512 * 1024;

struct ReservedBody {
  CURL* easy = nullptr;
  std::string bytes;
  bool reserved = false;
};

// CURLOPT_WRITEFUNCTION for a ReservedBody as CURLOPT_WRITEDATA.
inline size_t AppendReserved(char* data, size_t size, size_t count, void* out) {
  auto* body = static_cast<ReservedBody*>(out);
  if (!body->reserved) {
    body->reserved = true;
    curl_off_t announced = -1;
    curl_easy_getinfo(body->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (announced > 0) body->bytes.reserve(static_cast<size_t>(announced));
  }
  body->bytes.append(data, size * count);
  return size * count;
}

// A GET of `url` on a fresh easy handle into a reserved buffer; true when it
// answered 200 with `expected` bytes.
inline bool CurlReservedGet(const char* url, size_t expected) {
  ReservedBody body;
  body.easy = curl_easy_init();
  curl_easy_setopt(body.easy, CURLOPT_URL, url);
  curl_easy_setopt(body.easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(body.easy, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
  curl_easy_setopt(body.easy, CURLOPT_WRITEFUNCTION, &AppendReserved);
  curl_easy_setopt(body.easy, CURLOPT_WRITEDATA, &body);
  const CURLcode result = curl_easy_perform(body.easy);
  long status = 0;
  curl_easy_getinfo(body.easy, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(body.easy);
  return result == CURLE_OK && status == 200 && body.bytes.size() == expected;
}

}  // namespace velmobench
