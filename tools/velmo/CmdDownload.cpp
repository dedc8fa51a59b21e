// velmo download: one content item into the content cache through
// CVelmoWeb::DownloadContent.
#include <cstdio>
#include <string>

#include "tools/velmo/Command.h"
#include "tools/velmo/Verbose.h"
#include "velmo/VelmoWeb.h"

namespace velmocli {

int RunDownload(const CommandLine& line) {
  const Command& self = CommandNamed("download");
  const Args& args = line.operands;
  if (args.size() != 1) return UsageError(self, "expected one ITEM");
  std::string path;
  CVelmoWeb web;
  const int32_t result = web.DownloadContent(args[0].c_str(), path);
  PrintFailureDetail(result, 0);
  if (result != 0) return ReportResult("DownloadContent", result);
  std::printf("%s\n", path.c_str());
  return kExitOk;
}

}  // namespace velmocli
