// Test helper: calls exit() while another thread's transfer is blocked on a
// stalled server, so that the library's detach closes the transfer during
// static destruction. It must end with status 0: no crash and no hang.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "tests/support/ScriptedServer.h"
#include "velmo/VelmoBrowser.h"

int main() {
  alarm(30);  // a hang ends the helper with SIGALRM instead of blocking the test
  testsupport::ScriptedServer server;
  server.SetDefault(testsupport::Script()
                        .Send(testsupport::Script::Head(200, 8000) + std::string(100, 'b'))
                        .Stall());
  setenv("http_proxy", server.Url().c_str(), 1);
  unsetenv("no_proxy");
  unsetenv("NO_PROXY");
  std::thread([] {
    unsigned char* body = nullptr;
    uint32_t length = 0;
    uint32_t status = 0;
    VelmoBrowserGetFileFromNet("exit.test/stall", &body, &length, &status);
    ::operator delete(body);
  }).detach();
  if (!server.WaitForStalls(1, std::chrono::seconds(20))) return 3;
  std::exit(0);  // static destructors run while the transfer is blocked
}
