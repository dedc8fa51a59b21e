// Where one request ends in the bytes a connection has sent, found before
// cpp-httplib reads any of them: the head (request line and field lines),
// then the body by Content-Length or chunked coding (RFC 9112, 6 and 7). Only
// the bytes of that one message are handed on, so bytes that a body hides
// can never be read as a request of their own. Kept free of the server
// library, for the fuzz target that compiles it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "devserver/RequestHead.h"

namespace devserver {

// A head holds at most this many bytes and field lines (RFC 9112, 2.3 lets a
// server bound them); the trailer of a chunked body shares the bounds.
constexpr std::size_t kHeadLimit = 16 * 1024;
constexpr std::size_t kFieldLineLimit = 100;

class RequestFraming {
 public:
  enum class Progress { kIncomplete, kComplete, kRefused };

  // Examines `bytes`: the connection's unread bytes from the request's first
  // one on. Each call passes what the one before saw and maybe more; the scan
  // goes on where it stopped. kRefused is final, like kComplete.
  Progress Scan(std::string_view bytes);

  // With kComplete: how many of the bytes are the request, its body included.
  std::size_t messageSize() const { return pos_; }
  // With kRefused: the status that answers it (400, 413 or 501) and why.
  int status() const { return status_; }
  const std::string& reason() const { return reason_; }

 private:
  enum class Phase {
    kHead,
    kLengthBody,
    kChunkLine,
    kChunkData,
    kChunkEnd,
    kTrailer,
    kDone,
    kRefused
  };

  // The next line from pos_, checked byte by byte; *line is its text without
  // CRLF. Refuses once the line would reach past `limitEnd`.
  Progress NextLine(std::string_view bytes, std::size_t limitEnd, const char* tooLong,
                    std::string_view* line);
  Progress Chunk(std::string_view line);
  Progress Refuse(int status, std::string reason);

  Phase phase_ = Phase::kHead;
  std::size_t pos_ = 0;        // how far the bytes are scanned
  std::size_t lineStart_ = 0;  // where the line being scanned starts
  std::size_t lines_ = 0;      // field lines of the head and trailer so far
  std::size_t headSize_ = 0;
  std::size_t trailerStart_ = 0;
  std::uint64_t left_ = 0;      // bytes of the body or chunk not yet scanned
  std::uint64_t bodySize_ = 0;  // chunk data so far
  int status_ = 0;
  std::string reason_;
};

}  // namespace devserver
