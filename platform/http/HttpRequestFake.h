// The fake backend of the HTTP client (HttpRequest.h), for tests that make
// one step of a request fail in a way that no real server can: a test program
// links it in place of the client (velmo_link_library_objects FAKE_HTTP).
// Every request it opens answers from the script; it keeps the close count
// of each object it hands out. For one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fake {

// The steps of a request, in the order they are taken.
enum class HttpStep { kOpenSession, kGetConnection, kOpenRequest, kSend, kQueryStatus, kRead };

enum class HttpFailure {
  kNone,
  // The platform gives no result without a network failure: a null object,
  // false (at kRead: no body bytes).
  kNoResult,
  // InternetException(networkError).
  kNetworkError,
};

struct HttpScript {
  HttpStep step = HttpStep::kOpenSession;  // the step that fails
  HttpFailure failure = HttpFailure::kNone;
  uint32_t networkError = 0;
  uint32_t status = 200;
  std::string body;
};

// Replaces the script and forgets the objects handed out so far.
void SetHttpScript(const HttpScript& script);

// How often each object handed out since SetHttpScript was closed, in the
// order they were made (session, connection, request).
std::vector<int> HttpCloseCounts();

}  // namespace fake
