// The fair libcurl baseline for a large body: what a libcurl user who keeps
// the body in memory would write at best, a buffer preallocated from the
// Content-Length and advised onto huge pages, with the library's receive
// buffer.
#pragma once

#include <curl/curl.h>
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

namespace velmobench {

// The library's libcurl receive buffer, which the fair baseline uses too.
constexpr long kReceiveBufferSize = 512 * 1024;

struct ReservedBody {
  CURL* easy = nullptr;
  unsigned char* bytes = nullptr;
  size_t capacity = 0;
  size_t length = 0;
  bool reserved = false;
  ~ReservedBody() { ::operator delete(bytes); }
};

// madvise(MADV_HUGEPAGE) on the whole 2 MiB pages inside the buffer.
inline void AdviseHuge(void* data, size_t size) {
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<uintptr_t>(data);
  const uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t last = (begin + size) & ~(kHuge - 1);
  if (first < last) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

// CURLOPT_WRITEFUNCTION for a ReservedBody as CURLOPT_WRITEDATA: the buffer
// is allocated once from the announced length; a body that runs past it
// fails the transfer (the baseline is for announced bodies only).
inline size_t AppendReserved(char* data, size_t size, size_t count, void* out) {
  auto* body = static_cast<ReservedBody*>(out);
  const size_t length = size * count;
  if (!body->reserved) {
    body->reserved = true;
    curl_off_t announced = -1;
    curl_easy_getinfo(body->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (announced <= 0) return 0;
    body->capacity = static_cast<size_t>(announced);
    body->bytes = static_cast<unsigned char*>(::operator new(body->capacity));
    AdviseHuge(body->bytes, body->capacity);
  }
  if (length > body->capacity - body->length) return 0;
  std::memcpy(body->bytes + body->length, data, length);
  body->length += length;
  return length;
}

// A GET of `url` on a fresh easy handle into a preallocated buffer; true
// when it answered 200 with `expected` bytes.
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
  return result == CURLE_OK && status == 200 && body.length == expected;
}

}  // namespace velmobench
