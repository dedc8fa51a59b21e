// Reads the configuration values; the environment wins over the build default.
#include "frame/Configuration.h"

#include <cstdlib>

namespace velmo {
namespace {

std::string FromEnvironment(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  return (value != nullptr && *value != '\0') ? value : fallback;
}

}  // namespace

std::string AppServerHost() {
  return FromEnvironment("VELMO_APP_SERVER_HOST", VELMO_DEFAULT_APP_SERVER_HOST);
}

std::string WebBaseAddress() {
  std::string base = FromEnvironment("VELMO_WEB_BASE", VELMO_DEFAULT_WEB_BASE);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

}  // namespace velmo
