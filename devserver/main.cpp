// velmo-devserver: a local stand-in for the product's servers, for the demo,
// the tests and client developers. Prints the address it listens on (and
// writes it to --port-file), serves until SIGINT or SIGTERM, and logs one
// line per request on stderr.
#include <httplib.h>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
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

// Each open connection holds a worker until it closes. One client holds at
// most half of the workers, so the others stay for other clients, and a
// connection idle for a few seconds gives its worker back.
constexpr std::size_t kWorkerThreads = 64;
constexpr std::size_t kConnectionsPerClient = kWorkerThreads / 2;
constexpr time_t kIdleSeconds = 2;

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

// An over-long request target is a message text the server cannot take: it
// gets the protocol's refusal status, like any other undecodable text.
httplib::Server::HandlerResponse RefuseOverlongTargets(const httplib::Request&,
                                                       httplib::Response& response) {
  if (response.status == 414) response.status = 400;
  return httplib::Server::HandlerResponse::Unhandled;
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

  devserver::BoundedServer server(kConnectionsPerClient, kIdleSeconds);
  server.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
  server.set_socket_options(ExclusivePortOptions);
  server.set_logger(devserver::WriteAccessLog);
  server.set_error_handler(httplib::Server::HandlerWithResponse(RefuseOverlongTargets));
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
  std::thread serving([&] {
    serveFailed = !server.listen_after_bind();
    kill(getpid(), SIGTERM);
  });
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  int received = 0;
  sigwait(&stopSignals, &received);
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
