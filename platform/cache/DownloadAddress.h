// A download address taken apart: what the HTTP client needs to fetch it, and
// what names its file in the cache.
#pragma once

#include <cstdint>
#include <string>

namespace velmo {

struct DownloadAddress {
  bool secure = false;  // https
  std::string host;
  uint16_t port = 0;
  std::string object;      // path and query, as the request line carries them
  std::string normalised;  // the whole address without its fragment
  // ".ext" of the last path segment when that is 1 to 8 letters and digits,
  // else empty. No other part of the address reaches a file name.
  std::string extension;
};

// False when `url` is not an absolute http or https address.
bool ParseDownloadAddress(const char* url, DownloadAddress* address);

}  // namespace velmo
