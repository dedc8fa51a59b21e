// The request target of an HTTP request line taken apart (RFC 7230, 5.3). It
// reads text straight from the network, so it is kept free of the server
// library, for the fuzz target that compiles it too.
#pragma once

#include <string>

namespace devserver {

// Splits a request target into path and raw query: origin form, or absolute
// form with the scheme "http" in any case, its authority dropped and an empty
// path taken as "/". False for any other form.
bool SplitRequestTarget(const std::string& target, std::string* path, std::string* query);

}  // namespace devserver
