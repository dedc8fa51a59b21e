// The fair libcurl baseline for a large body: what a libcurl user who keeps
// the body in memory would write, a buffer reserved from the Content-Length
// (with the library's receive buffer, set by the caller on `easy`).
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <string>

namespace velmobench {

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

}  // namespace velmobench
