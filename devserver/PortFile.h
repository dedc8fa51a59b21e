// The file through which velmo-devserver hands its address to whoever started
// it: written once the server listens, so that its presence means "ready".
#pragma once

#include <string>

namespace devserver {

// Writes "ADDRESS\n" to `path` in one step: the text goes to a temporary file
// beside it, which then replaces `path` (rename(2) is atomic), so a reader
// sees no file or the whole line, never a part. False with a message in
// *error when it cannot.
bool WritePortFile(const std::string& path, const std::string& address, std::string* error);

}  // namespace devserver
