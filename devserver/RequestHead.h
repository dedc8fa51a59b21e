// The checks on a request head that decide where its message ends (RFC 9112,
// 6.3): the request line, the field lines and the framing fields. It reads
// text straight from the network and is kept free of the server library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace devserver {

// The largest body the server reads; a larger one is refused with 413.
constexpr std::uint64_t kBodyLimit = 1024 * 1024;

enum class BodyFraming { kNone, kLength, kChunked };

struct HeadVerdict {
  int status = 0;      // 0 when the head is sound, else the status that refuses it
  std::string reason;  // why it was refused, for the access log and the answer
  BodyFraming framing = BodyFraming::kNone;
  std::uint64_t length = 0;  // the body's size with BodyFraming::kLength
};

// Checks a complete head: its lines, each ending in CRLF, through the empty
// line. Its bytes are known to hold no control byte but HTAB, CR and LF, and
// no CR outside a CRLF.
HeadVerdict CheckRequestHead(std::string_view head);

// The three parts of a request line (RFC 9112, 3): a method of token
// characters, a target without spaces and "HTTP/" DIGIT "." DIGIT, each
// separated by one space. False for anything else.
bool SplitRequestLine(std::string_view line, std::string_view* method, std::string_view* target,
                      std::string_view* version);

// A field name's characters (RFC 9110, 5.6.2).
bool IsTokenChar(unsigned char c);

}  // namespace devserver
