// The incremental scan of one request: each byte is looked at once, however
// the client splits its bytes, so a client trickling a byte at a time costs
// no more than one sending them at once.
#include "devserver/RequestFraming.h"

#include <algorithm>

namespace devserver {
namespace {

// A chunk-size line holds the size and maybe extensions (RFC 9112, 7.1.1).
constexpr std::size_t kChunkLineLimit = 1024;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

RequestFraming::Progress RequestFraming::Refuse(int status, std::string reason) {
  phase_ = Phase::kRefused;
  status_ = status;
  reason_ = std::move(reason);
  return Progress::kRefused;
}

RequestFraming::Progress RequestFraming::NextLine(std::string_view bytes, std::size_t limitEnd,
                                                  const char* tooLong, std::string_view* line) {
  for (; pos_ < bytes.size(); ++pos_) {
    const unsigned char c = static_cast<unsigned char>(bytes[pos_]);
    const bool afterCr = pos_ > lineStart_ && bytes[pos_ - 1] == '\r';
    if (c == '\n') {
      // A bare LF is a line end to some readers and not to others (RFC 9112, 2.2).
      if (!afterCr) return Refuse(400, "a line ending in LF without CR");
      *line = bytes.substr(lineStart_, pos_ - 1 - lineStart_);
      lineStart_ = ++pos_;
      return Progress::kComplete;
    }
    if (afterCr) return Refuse(400, "a CR without LF");
    // NUL, CR and LF in a field are invalid and dangerous (RFC 9110, 5.5);
    // no other control byte but HTAB belongs in a head either.
    if ((c < 0x20 && c != '\t' && c != '\r') || c == 0x7F) {
      return Refuse(400, "a control byte in the head");
    }
    if (pos_ >= limitEnd) return Refuse(400, tooLong);
  }
  return Progress::kIncomplete;
}

RequestFraming::Progress RequestFraming::Chunk(std::string_view line) {
  std::size_t digits = 0;
  std::uint64_t size = 0;
  for (; digits < line.size() && HexValue(line[digits]) >= 0; ++digits) {
    // More than 16 digits cannot be a 64-bit size.
    if (digits == 16) return Refuse(400, "a chunk size that overflows");
    size = size * 16 + static_cast<std::uint64_t>(HexValue(line[digits]));
  }
  std::string_view rest = line.substr(digits);
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  if (digits == 0 || (!rest.empty() && rest.front() != ';')) {
    return Refuse(400, "a malformed chunk size");
  }
  if (size > kBodyLimit - bodySize_) {
    return Refuse(413, "a body over " + std::to_string(kBodyLimit) + " bytes");
  }
  bodySize_ += size;
  left_ = size;
  phase_ = size == 0 ? Phase::kTrailer : Phase::kChunkData;
  trailerStart_ = pos_;
  lines_ = 0;
  return Progress::kIncomplete;
}

RequestFraming::Progress RequestFraming::Scan(std::string_view bytes) {
  for (;;) {
    std::string_view line;
    switch (phase_) {
      case Phase::kDone:
        return Progress::kComplete;
      case Phase::kRefused:
        return Progress::kRefused;
      case Phase::kHead: {
        const Progress progress = NextLine(bytes, kHeadLimit, "a head over 16384 bytes", &line);
        if (progress != Progress::kComplete) return progress;
        if (!line.empty()) {
          // The request line, then at most kFieldLineLimit field lines.
          if (lines_++ > kFieldLineLimit) {
            return Refuse(400, "more than 100 field lines");
          }
          break;
        }
        headSize_ = pos_;
        const HeadVerdict verdict = CheckRequestHead(bytes.substr(0, headSize_));
        if (verdict.status != 0) return Refuse(verdict.status, verdict.reason);
        left_ = verdict.length;
        phase_ = verdict.framing == BodyFraming::kChunked  ? Phase::kChunkLine
                 : verdict.framing == BodyFraming::kLength ? Phase::kLengthBody
                                                           : Phase::kDone;
        break;
      }
      case Phase::kLengthBody:
      case Phase::kChunkData: {
        const std::uint64_t taken = std::min<std::uint64_t>(left_, bytes.size() - pos_);
        pos_ += static_cast<std::size_t>(taken);
        left_ -= taken;
        if (left_ > 0) return Progress::kIncomplete;
        phase_ = phase_ == Phase::kLengthBody ? Phase::kDone : Phase::kChunkEnd;
        break;
      }
      case Phase::kChunkEnd:
        // The data must be followed by CRLF exactly (RFC 9112, 7.1).
        if (bytes.size() - pos_ < 2) return Progress::kIncomplete;
        if (bytes.compare(pos_, 2, "\r\n") != 0) return Refuse(400, "chunk data without its CRLF");
        pos_ += 2;
        lineStart_ = pos_;
        phase_ = Phase::kChunkLine;
        break;
      case Phase::kChunkLine: {
        const Progress progress =
            NextLine(bytes, lineStart_ + kChunkLineLimit, "a chunk-size line too long", &line);
        if (progress != Progress::kComplete) return progress;
        if (Chunk(line) == Progress::kRefused) return Progress::kRefused;
        break;
      }
      case Phase::kTrailer: {
        const Progress progress =
            NextLine(bytes, trailerStart_ + kHeadLimit, "a trailer over 16384 bytes", &line);
        if (progress != Progress::kComplete) return progress;
        if (line.empty()) {
          phase_ = Phase::kDone;
          break;
        }
        const std::size_t colon = line.find(':');
        if (colon == 0 || colon == std::string_view::npos ||
            !std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(colon),
                         [](char c) { return IsTokenChar(static_cast<unsigned char>(c)); })) {
          return Refuse(400, "a malformed trailer field");
        }
        if (++lines_ > kFieldLineLimit) return Refuse(400, "more than 100 field lines");
        break;
      }
    }
  }
}

}  // namespace devserver
