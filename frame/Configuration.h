// The library's two configuration values: build-time defaults, each
// overridable at run time by the environment variable of the same name.
#pragma once

#include <string>

namespace velmo {

// Application server host: a host name without scheme, port or path.
// Environment: VELMO_APP_SERVER_HOST.
std::string AppServerHost();

// Product web site base address: scheme and host, no trailing slash.
// Environment: VELMO_WEB_BASE.
std::string WebBaseAddress();

}  // namespace velmo
