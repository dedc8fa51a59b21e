// velmo-devserver: a local stand-in for the product's servers, for the demo,
// the tests and client developers. Prints the address it listens on (and
// writes it to --port-file), serves until SIGINT or SIGTERM, and logs one
// line per request on stderr.
#include <httplib.h>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <thread>

#include "devserver/AccessLog.h"
#include "devserver/AppServerHandler.h"
#include "devserver/AppServerStore.h"
#include "devserver/BoundedServer.h"
#include "devserver/ContentHandler.h"
#include "devserver/CookiePageHandler.h"
#include "devserver/HandlerRegistry.h"
#include "devserver/Options.h"
#include "devserver/PortFile.h"
#include "devserver/RateLimiter.h"
#include "devserver/SitePagesHandler.h"
#include "devserver/SlowPageHandler.h"

namespace {

// Each open connection holds a worker until it closes. A quarter of the
// workers stays free of them, so that a new connection finds a worker at once
// and, when the server is full, takes the place of the connection that has
// waited longest for its request. A request must arrive whole within 5 s, and
// a connection idle for 2 s before a request is closed.
constexpr std::size_t kWorkerThreads = 64;
constexpr devserver::ConnectionLimits kLimits{kWorkerThreads * 3 / 4, std::chrono::seconds(2),
                                              std::chrono::seconds(5)};

std::string ShownAddress(const std::string& host, int port) {
  const bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

// SO_REUSEADDR only: cpp-httplib's default also sets SO_REUSEPORT, with which
// a second server could bind the same port and take part of its connections.
void ExclusivePortOptions(socket_t socket) {
  const int yes = 1;
  setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

int Serve(const devserver::Options& options) {
  devserver::AppServerStore store(options.databasePath);
  devserver::RateLimiter limiter(options.maxRequestsPerSecond);
  devserver::AppServerHandler appServer(store, limiter, options.servers);
  devserver::HandlerRegistry registry;
  appServer.AddTo(registry);
  const devserver::ContentHandler content(options.contentFolder);
  content.AddTo(registry);
  const devserver::CookiePageHandler cookiePage;
  cookiePage.AddTo(registry);
  const devserver::SitePagesHandler sitePages;
  sitePages.AddTo(registry);
  const devserver::SlowPageHandler slowPage;
  slowPage.AddTo(registry);

  devserver::BoundedServer server(kLimits);
  server.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
  server.set_socket_options(ExclusivePortOptions);
  server.set_logger(devserver::WriteAccessLog);
  registry.InstallOn(server);

  int port = options.listenPort;
  if (port == 0) {
    port = server.bind_to_any_port(options.listenHost);
    if (port < 0) port = 0;
  } else if (!server.bind_to_port(options.listenHost, port)) {
    port = 0;
  }
  if (port == 0 || !server.WidenBacklog()) {
    std::fprintf(stderr, "velmo-devserver: cannot listen on %s\n",
                 ShownAddress(options.listenHost, options.listenPort).c_str());
    return 1;
  }
  const std::string address = ShownAddress(options.listenHost, port);
  std::string portFileError;
  if (!options.portFile.empty() &&
      !devserver::WritePortFile(options.portFile, address, &portFileError)) {
    std::fprintf(stderr, "velmo-devserver: %s\n", portFileError.c_str());
    return 1;
  }
  std::printf("%s\n", address.c_str());
  std::fflush(stdout);
  std::fprintf(stderr, "velmo-devserver: listening on %s\n", address.c_str());

  // The signals stay blocked in every thread; this one takes them with
  // sigwait. The serving thread raises SIGTERM itself if it ends on its own.
  bool serveFailed = false;
  std::atomic<bool> served{false};
  std::thread serving([&] {
    serveFailed = !server.listen_after_bind();
    served = true;
    kill(getpid(), SIGTERM);
  });
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  int received = 0;
  sigwait(&stopSignals, &received);
  // cpp-httplib's stop() acts only once the listening loop runs: a signal
  // that comes as soon as the address is announced would otherwise leave the
  // server running.
  while (!server.is_running() && !served) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  server.stop();
  serving.join();
  // A file left behind would announce a server that is gone.
  if (!options.portFile.empty()) unlink(options.portFile.c_str());
  std::fprintf(stderr, "velmo-devserver: stopped by %s\n", received == SIGINT ? "SIGINT" : "SIGTERM");
  return serveFailed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  devserver::Options options;
  std::string error;
  if (!devserver::ParseOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "velmo-devserver: %s\n%s", error.c_str(), devserver::kUsage);
    return 2;
  }
  if (options.help) {
    std::fputs(devserver::kUsage, stdout);
    return 0;
  }
  // Blocked before any thread starts, so that every thread inherits the mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);
  try {
    return Serve(options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velmo-devserver: %s\n", e.what());
    return 1;
  }
}
