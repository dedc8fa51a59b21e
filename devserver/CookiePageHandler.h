// The product web site's cookie page: GET /cookies.asp shows the cookies the
// request carried and sets the cookie "LastAd" (the affiliate id an earlier
// visit left), 9 or the number given as ?LastAd=N.
#pragma once

#include <string>

#include "devserver/HandlerRegistry.h"

namespace devserver {

class CookiePageHandler {
 public:
  void Serve(const RoutedRequest& request, httplib::Response& response) const;

  // Registers Serve for "/cookies.asp".
  void AddTo(HandlerRegistry& registry) const;
};

}  // namespace devserver
