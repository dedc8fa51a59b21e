// Test helper: sends COUNT statistics requests one after another and prints
// one line per reply ("0" for success, else the result in hex), flushed, so
// that a test can kill it at a chosen point.
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "velmo/VelmoBrowser.h"

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
  for (int i = 0; i < count; ++i) {
    const std::string payload = "request " + std::to_string(i);
    unsigned char* reply = nullptr;
    uint32_t length = 0;
    uint32_t status = 0;
    const int32_t result = VelmoBrowserSendUserStatistics(
        reinterpret_cast<const unsigned char*>(payload.data()), static_cast<uint32_t>(payload.size()),
        &reply, &length, &status);
    ::operator delete(reply);
    std::printf("%X\n", static_cast<unsigned>(result));
    std::fflush(stdout);
  }
  return 0;
}
