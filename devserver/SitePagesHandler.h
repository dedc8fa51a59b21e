// The product web site's pages that the client opens in a browser (the
// product pages and the pages of the default links): each is a small HTML
// page showing the query it received, raw and as decoded name/value pairs, so
// that a person or the demo can see the address arrive.
#pragma once

#include "devserver/HandlerRegistry.h"

namespace devserver {

class SitePagesHandler {
 public:
  // Registers every page of the site, each under its own path.
  void AddTo(HandlerRegistry& registry) const;
};

}  // namespace devserver
