// Test helper: one download into the content cache in a process of its own,
// as the library makes it, so that a test can kill it mid-transfer.
//   cache_download_tool URL     prints the cached file's path, or the result
#include <cstdio>

#include "frame/UserAgent.h"
#include "platform/cache/CacheDownload.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: cache_download_tool URL\n");
    return 2;
  }
  char path[1024];
  const int32_t result =
      velmo::URLDownloadToCacheFile(argv[1], path, sizeof path, velmo::kUserAgent);
  if (result != 0) {
    std::fprintf(stderr, "0x%08X\n", static_cast<unsigned>(result));
    return 1;
  }
  std::printf("%s\n", path);
  return 0;
}
