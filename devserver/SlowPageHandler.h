// A deliberately slow page, GET /slow.asp?ms=N: the status and headers go
// out at once, the body only after N milliseconds (default 10000, at most
// 60000). For trying out a cancel from another thread.
#pragma once

#include "devserver/HandlerRegistry.h"

namespace devserver {

class SlowPageHandler {
 public:
  void Serve(const RoutedRequest& request, httplib::Response& response) const;

  // Registers Serve for "/slow.asp".
  void AddTo(HandlerRegistry& registry) const;
};

}  // namespace devserver
