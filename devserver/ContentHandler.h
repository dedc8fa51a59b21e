// The product web site's content downloads: GET /content.asp?itemId='NAME'
// serves the file NAME from the content folder, with ETag and Last-Modified,
// and answers a matching revalidation with 304.
#pragma once

#include <string>

#include "devserver/HandlerRegistry.h"

namespace devserver {

class ContentHandler {
 public:
  // `folder` holds the items; empty: every item is missing.
  explicit ContentHandler(std::string folder);

  void Serve(const RoutedRequest& request, httplib::Response& response) const;

  // Registers Serve for "/content.asp".
  void AddTo(HandlerRegistry& registry) const;

 private:
  const std::string folder_;
};

// The item named by a raw query: the value of the first "itemId"
// (QueryValue), without the apostrophes the client puts around it. Empty when there is
// none, or when it is not a plain file name (letters, digits, ".", "_",
// "-"; not starting with "."), so that no item reaches outside the folder.
std::string ContentItemName(const std::string& query);

// RFC 9110 13.1.2: whether an If-None-Match value names `etag` (weak
// comparison) or is "*".
bool EtagListMatches(const std::string& ifNoneMatch, const std::string& etag);

}  // namespace devserver
