// The dev server's routes: one handler per path, whatever host the request
// names. Requests arrive in origin form ("/path?query") or, through a proxy
// setting, in absolute form ("http://host/path?query"); handlers see the path
// and the raw query either way.
#pragma once

#include <functional>
#include <map>
#include <string>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace devserver {

struct RoutedRequest {
  const httplib::Request& http;
  std::string path;   // begins with "/"
  std::string query;  // after the first "?", exactly as sent (no decoding)
};

using Handler = std::function<void(const RoutedRequest&, httplib::Response&)>;

class HandlerRegistry {
 public:
  // Serves GET (and HEAD) requests for exactly `path`.
  void Add(const std::string& path, Handler handler);

  // Routes every GET through the registry: unknown paths get 404, targets
  // that are neither origin nor absolute form get 400.
  void InstallOn(httplib::Server& server) const;

 private:
  void Dispatch(const httplib::Request& request, httplib::Response& response) const;

  std::map<std::string, Handler> handlers_;
};

}  // namespace devserver
