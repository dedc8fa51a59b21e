// Request head checks. Every message whose end two readers could place
// differently is refused, not guessed at: a request hidden in a body must
// never be read as a request of its own (RFC 9112, 11.2).
#include "devserver/RequestHead.h"

#include <cstring>
#include <vector>

namespace devserver {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The elements of a comma-separated field value (RFC 9110, 5.6.1), empty
// ones dropped as a recipient must.
std::vector<std::string_view> ListElements(std::string_view value) {
  std::vector<std::string_view> elements;
  for (;;) {
    const std::size_t comma = value.find(',');
    const std::string_view element = Trimmed(value.substr(0, comma));
    if (!element.empty()) elements.push_back(element);
    if (comma == std::string_view::npos) return elements;
    value.remove_prefix(comma + 1);
  }
}

// A Content-Length element: 1*DIGIT, at most 18 digits so that it cannot
// overflow; a larger body is over the limit anyway.
bool ParseLength(std::string_view text, std::uint64_t* length) {
  if (text.empty() || text.size() > 18) return false;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  *length = value;
  return true;
}

HeadVerdict Refused(int status, std::string reason) {
  HeadVerdict verdict;
  verdict.status = status;
  verdict.reason = std::move(reason);
  return verdict;
}

// What the framing fields of a head say, gathered line by line.
struct FramingFields {
  bool sawLength = false;
  std::uint64_t length = 0;
  bool sawCoding = false;
  std::vector<std::string_view> codings;
  int hosts = 0;
};

// One field line; an empty reason when it is sound.
std::string TakeFieldLine(std::string_view line, FramingFields* fields) {
  // obs-fold: a server must reject it or replace it (RFC 9112, 5.2).
  if (IsBlank(line.front())) return "a field line folded onto the one before";
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return "a field line without a colon";
  const std::string_view name = line.substr(0, colon);
  // Whitespace between name and colon must be rejected (RFC 9112, 5.1).
  for (const char c : name) {
    if (!IsTokenChar(static_cast<unsigned char>(c)))
      return "a field name with a space or separator";
  }
  if (name.empty()) return "a field line without a name";
  const std::string_view value = Trimmed(line.substr(colon + 1));
  if (SameLetters(name, "Content-Length")) {
    const std::vector<std::string_view> elements = ListElements(value);
    if (elements.empty()) return "an empty Content-Length";
    for (const std::string_view element : elements) {
      std::uint64_t length = 0;
      if (!ParseLength(element, &length)) return "a Content-Length that is not a number";
      // Several values are only one message length when they agree (RFC 9110, 8.6).
      if (fields->sawLength && length != fields->length) return "two different Content-Lengths";
      fields->sawLength = true;
      fields->length = length;
    }
  } else if (SameLetters(name, "Transfer-Encoding")) {
    fields->sawCoding = true;
    const std::vector<std::string_view> elements = ListElements(value);
    fields->codings.insert(fields->codings.end(), elements.begin(), elements.end());
  } else if (SameLetters(name, "Host")) {
    ++fields->hosts;
  }
  return {};
}

// The body's framing from the gathered fields (RFC 9112, 6.1 and 6.3).
HeadVerdict Frame(const FramingFields& fields, std::string_view version) {
  const bool http10 = version == "HTTP/1.0";
  // RFC 9112, 3.2: a request of HTTP/1.1 has exactly one Host, one of 1.0 at most one.
  if (fields.hosts > 1 || (fields.hosts == 0 && !http10)) {
    return Refused(400, "not exactly one Host field");
  }
  HeadVerdict verdict;
  if (!fields.sawCoding) {
    if (fields.length > kBodyLimit) {
      return Refused(413, "a body over " + std::to_string(kBodyLimit) + " bytes");
    }
    verdict.framing = fields.length > 0 ? BodyFraming::kLength : BodyFraming::kNone;
    verdict.length = fields.length;
    return verdict;
  }
  if (http10) return Refused(400, "Transfer-Encoding in an HTTP/1.0 request");
  if (fields.sawLength) return Refused(400, "both Content-Length and Transfer-Encoding");
  if (fields.codings.empty() || !SameLetters(fields.codings.back(), "chunked")) {
    return Refused(400, "a Transfer-Encoding that does not end in chunked");
  }
  // Chunked is applied once at most (RFC 9112, 7).
  for (std::size_t i = 0; i + 1 < fields.codings.size(); ++i) {
    if (SameLetters(fields.codings[i], "chunked")) return Refused(400, "chunked twice");
  }
  // The server knows no other coding: 501 (RFC 9112, 6.1).
  if (fields.codings.size() > 1) {
    return Refused(501, "the transfer coding " + std::string(fields.codings.front().substr(0, 40)));
  }
  verdict.framing = BodyFraming::kChunked;
  return verdict;
}

}  // namespace

bool IsTokenChar(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool SplitRequestLine(std::string_view line, std::string_view* method, std::string_view* target,
                      std::string_view* version) {
  const std::size_t first = line.find(' ');
  const std::size_t last = line.rfind(' ');
  if (first == std::string_view::npos || first == 0 || last <= first + 1) return false;
  *method = line.substr(0, first);
  *target = line.substr(first + 1, last - first - 1);
  *version = line.substr(last + 1);
  for (const char c : *method) {
    if (!IsTokenChar(static_cast<unsigned char>(c))) return false;
  }
  if (target->find_first_of(" \t") != std::string_view::npos) return false;
  const std::string_view v = *version;
  return v.size() == 8 && v.substr(0, 5) == "HTTP/" && v[5] >= '0' && v[5] <= '9' && v[6] == '.' &&
         v[7] >= '0' && v[7] <= '9';
}

HeadVerdict CheckRequestHead(std::string_view head) {
  std::size_t end = head.find("\r\n");
  std::string_view method;
  std::string_view target;
  std::string_view version;
  if (!SplitRequestLine(head.substr(0, end), &method, &target, &version)) {
    return Refused(400, "a malformed request line");
  }
  FramingFields fields;
  for (std::size_t start = end + 2; start < head.size(); start = end + 2) {
    end = head.find("\r\n", start);
    if (end == start) break;  // the empty line that ends the head
    const std::string problem = TakeFieldLine(head.substr(start, end - start), &fields);
    if (!problem.empty()) return Refused(400, problem);
  }
  return Frame(fields, version);
}

}  // namespace devserver
