// Where the fixture's velmo-devserver listens and what it serves from.
#include "tests/support/windows/DevServerFixture.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace testsupport {

// Locates the fixture's server through one environment variable, which is read again on each call
// of this function; the content path and the address file's path are both built on its result, so
// an unset or empty variable makes them throw too.
std::string FixtureDevServerFolder() {
  const char* folder = std::getenv("VELMO_TEST_DEVSERVER_FOLDER");
  if (folder == nullptr || *folder == '\0') {
    throw std::runtime_error("VELMO_TEST_DEVSERVER_FOLDER is not set: run through ctest, whose "
                             "devserver fixture starts the server");
  }
  return folder;
}

const DevServerAddress& FixtureDevServer() {
  // If the parsing throws, the static stays uninitialised and the next call tries again.
  static const DevServerAddress address = [] {
    const std::string file = FixtureDevServerFolder() + "\\address";
    std::ifstream in(file);
    std::string line;
    const size_t colon = std::getline(in, line) ? line.rfind(':') : std::string::npos;
    if (colon == std::string::npos || colon == 0) {
      throw std::runtime_error("no server address in " + file);
    }
    DevServerAddress parsed;
    parsed.host = line.substr(0, colon);
    parsed.port = static_cast<uint16_t>(std::stoul(line.substr(colon + 1)));
    return parsed;
  }();
  return address;
}

std::string FixtureDevServerContent() { return FixtureDevServerFolder() + "\\content"; }

}  // namespace testsupport
