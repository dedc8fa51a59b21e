// Path routing of the dev server over cpp-httplib.
#include "devserver/HandlerRegistry.h"

#include <httplib.h>

#include <strings.h>

#include <utility>

#include "devserver/AccessLog.h"

namespace devserver {

bool SplitRequestTarget(const std::string& target, std::string* path, std::string* query) {
  std::string rest;
  static const std::string kScheme = "http://";
  if (!target.empty() && target[0] == '/') {
    rest = target;
  } else if (target.size() >= kScheme.size() &&
             strncasecmp(target.c_str(), kScheme.c_str(), kScheme.size()) == 0) {
    const std::size_t pathStart = target.find_first_of("/?", kScheme.size());
    if (pathStart == kScheme.size()) return false;  // no authority
    rest = pathStart == std::string::npos ? "/" : target.substr(pathStart);
    if (rest[0] == '?') rest.insert(0, "/");
  } else {
    return false;
  }
  const std::size_t question = rest.find('?');
  *path = rest.substr(0, question);
  *query = question == std::string::npos ? std::string() : rest.substr(question + 1);
  return true;
}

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
