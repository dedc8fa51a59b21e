// velmo get: one transfer through VelmoBrowserGetFileFromNet, printing the
// result, the status and the length, and writing the body out.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#ifdef _WIN32
#  include <fcntl.h>
#  include <io.h>
#endif

#include "tools/velmo/Command.h"
#include "tools/velmo/Verbose.h"
#include "velmo/VelmoBrowser.h"

namespace velmocli {
namespace {

// Writes the bytes to `out`; false with errno set on a failure.
bool WriteAll(FILE* out, const unsigned char* bytes, uint32_t length) {
  return (length == 0 || std::fwrite(bytes, 1, length, out) == length) && std::fflush(out) == 0;
}

}  // namespace

int RunGet(const CommandLine& line) {
  const Command& self = CommandNamed("get");
  const std::string* output = line.Value("output");
  if (output != nullptr && output->empty()) return UsageError(self, "-o takes one FILE");
  const std::string outputPath = output != nullptr ? *output : std::string();
  if (line.operands.size() != 1) return UsageError(self, "expected one HOST/PATH");
  const std::string& input = line.operands[0];

  unsigned char* body = nullptr;
  uint32_t length = 0;
  uint32_t status = 0;
  const int32_t result = VelmoBrowserGetFileFromNet(input.c_str(), &body, &length, &status);
  // The report goes where the body does not.
  FILE* report = outputPath.empty() ? stderr : stdout;
  std::fprintf(report, "result: %s\nstatus: %u\nlength: %u\n", DescribeResult(result).c_str(),
               status, length);
  PrintFailureDetail(result, status);
  bool written = true;
  if (result == 0) {
    if (outputPath.empty()) {
#ifdef _WIN32
      // The C runtime's stdout is in text mode, which writes each "\n" as
      // "\r\n"; the body goes out byte for byte only in binary mode.
      _setmode(_fileno(stdout), _O_BINARY);
#endif
      written = WriteAll(stdout, body, length);
    } else if (FILE* file = std::fopen(outputPath.c_str(), "wb")) {
      written = WriteAll(file, body, length);
      written = std::fclose(file) == 0 && written;
    } else {
      written = false;
    }
  }
  ::operator delete(body);
  if (!written) {
    std::fprintf(stderr, "velmo: cannot write %s: %s\n",
                 outputPath.empty() ? "the body" : outputPath.c_str(), std::strerror(errno));
    return kExitFailure;
  }
  return ReportResult("VelmoBrowserGetFileFromNet", result);
}

}  // namespace velmocli
