// libFuzzer target: the dev server's framing of one request in the bytes a
// connection sends. However the bytes arrive, a byte at a time or all at
// once, the scan comes to the same end: complete at the same size, refused
// with the same status, or still waiting; a complete request never reaches
// past the bytes, and a refusal is 400, 413 or 501.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "devserver/RequestFraming.h"
#include "fuzz/FuzzProperty.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using devserver::RequestFraming;
  using fuzzcheck::Require;
  // Prefixes that reach the bodies of both framings at once.
  const char* const kPrefixes[] = {
      "", "GET / HTTP/1.1\r\nHost: a\r\n",
      "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n",
      "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 9\r\n\r\n"};
  std::string bytes;
  if (!fuzzcheck::PrefixedInput(data, size, kPrefixes, &bytes)) return 0;

  RequestFraming whole;
  const RequestFraming::Progress once = whole.Scan(bytes);
  RequestFraming pieces;
  RequestFraming::Progress gradual = RequestFraming::Progress::kIncomplete;
  for (std::size_t end = 1; end <= bytes.size(); ++end) {
    gradual = pieces.Scan(std::string_view(bytes).substr(0, end));
    if (gradual != RequestFraming::Progress::kIncomplete) break;
  }
  Require(once == gradual, "pieces and the whole come to the same end");
  if (once == RequestFraming::Progress::kComplete) {
    Require(whole.messageSize() == pieces.messageSize(), "the request has one size");
    Require(whole.messageSize() <= bytes.size(), "a request ends within the bytes");
  }
  if (once == RequestFraming::Progress::kRefused) {
    Require(whole.status() == pieces.status(), "a refusal has one status");
    Require(whole.status() == 400 || whole.status() == 413 || whole.status() == 501,
            "a refusal is 400, 413 or 501");
  }
  return 0;
}
