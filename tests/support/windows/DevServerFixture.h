// The Linux velmo-devserver of the CTest fixture `devserver`
// (tests/support/windows/devserver-fixture.sh), as a Windows test finds it:
// in the fixture's folder, which VELMO_TEST_DEVSERVER_FOLDER names as a
// Windows path (Wine's drive Z: is the host's root), the file "address" and
// the server's content folder "content". Wine programs share the host's
// loopback.
#pragma once

#include <cstdint>
#include <string>

namespace testsupport {

struct DevServerAddress {
  std::string host;
  uint16_t port = 0;

  // "HOST:PORT"; with "http://" before it, the server as an http_proxy.
  std::string HostAndPort() const { return host + ":" + std::to_string(port); }
};

// Read once; throws std::runtime_error when the test was not run inside the
// fixture.
const DevServerAddress& FixtureDevServer();

// The fixture's folder, which holds the server's access log "access.log".
std::string FixtureDevServerFolder();

// The server's --content-dir, where a test puts the items it downloads.
std::string FixtureDevServerContent();

}  // namespace testsupport
