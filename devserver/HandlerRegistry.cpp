// Path routing of the dev server over cpp-httplib.
#include "devserver/HandlerRegistry.h"

#include <httplib.h>

#include <utility>

#include "devserver/AccessLog.h"
#include "devserver/RequestTarget.h"

namespace devserver {

// Keeps a map from exact path to handler and sends each GET through it. Dispatch opens the log
// entry before the handler runs, so that handlers can add notes, and logs once the response is
// filled in. Adding a path again replaces its handler. The map has no lock, so add handlers before
// serving starts.
void HandlerRegistry::Add(const std::string& path, Handler handler) {
  handlers_[path] = std::move(handler);
}

void HandlerRegistry::InstallOn(httplib::Server& server) const {
  server.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
    Dispatch(request, response);
  });
}

void HandlerRegistry::Dispatch(const httplib::Request& request, httplib::Response& response) const {
  BeginAccessLogEntry();
  RoutedRequest routed{request, {}, {}};
  if (!SplitRequestTarget(request.target, &routed.path, &routed.query)) {
    response.status = 400;
  } else if (const auto handler = handlers_.find(routed.path); handler != handlers_.end()) {
    handler->second(routed, response);
  } else {
    response.status = 404;
  }
  LogServedRequest(request, response);
}

}  // namespace devserver
