// Address encoding and page text for the demo browser: enough HTML to read
// the web site's pages, not a parser.
#include "devserver/BrowserText.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "base/PercentEncoding.h"

namespace devserver {
namespace {

// Elements whose content a browser does not show as text.
constexpr const char* kHiddenElements[] = {"head", "script", "style"};

// `at` must not exceed text.size(), or the unsigned subtraction wraps. Callers pass at most one
// past a "<" they have found, which is the size at the furthest.
bool StartsWithNoCase(const std::string& text, std::size_t at, const char* prefix) {
  const std::size_t length = std::strlen(prefix);
  return text.size() - at >= length && strncasecmp(text.c_str() + at, prefix, length) == 0;
}

// Where the markup that opens at `at` (a "<") ends: after the tag, or after
// the whole element for a hidden one.
std::size_t MarkupEnd(const std::string& html, std::size_t at) {
  for (const char* element : kHiddenElements) {
    const std::size_t length = std::strlen(element);
    if (!StartsWithNoCase(html, at + 1, element)) continue;
    // The name must end here, or "<header>" would be taken for "<head>" and its content dropped. A
    // page that ends right after the name counts as a closed tag.
    const char next = at + 1 + length < html.size() ? html[at + 1 + length] : '>';
    if (next != '>' && next != ' ' && next != '\t' && next != '\n' && next != '/') continue;
    const std::string closing = std::string("</") + element;
    for (std::size_t i = at + 1; i < html.size(); ++i) {
      if (html[i] == '<' && StartsWithNoCase(html, i, closing.c_str())) {
        const std::size_t end = html.find('>', i);
        return end == std::string::npos ? html.size() : end + 1;
      }
    }
    // A hidden element that is not closed swallows the rest of the page.
    return html.size();
  }
  const std::size_t end = html.find('>', at);
  return end == std::string::npos ? html.size() : end + 1;
}

// Picks one to four bytes by the size of the code: 0x20AC lies below 0x10000 and becomes E2 82 AC.
void AppendUtf8(uint32_t code, std::string* text) {
  // Zero, surrogates and values past the Unicode range have no valid use as text, so the
  // replacement character stands in for them.
  if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
  if (code < 0x80) {
    *text += static_cast<char>(code);
  } else if (code < 0x800) {
    *text += static_cast<char>(0xC0 | (code >> 6));
    *text += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    *text += static_cast<char>(0xE0 | (code >> 12));
    *text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *text += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    *text += static_cast<char>(0xF0 | (code >> 18));
    *text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    *text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *text += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Decodes the reference `name` (between "&" and ";") onto `text`; false when
// it is not one this browser knows.
bool AppendReference(const std::string& name, std::string* text) {
  static const struct {
    const char* name;
    char character;
  } kNamed[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
  for (const auto& named : kNamed) {
    if (name == named.name) {
      *text += named.character;
      return true;
    }
  }
  if (name.size() < 2 || name[0] != '#') return false;
  const bool hex = name[1] == 'x' || name[1] == 'X';
  const std::string digits = name.substr(hex ? 2 : 1);
  const char* allowed = hex ? "0123456789abcdefABCDEF" : "0123456789";
  // Seven digits at most keep the value within 32 bits even in hex (FFFFFFF). The character check
  // is needed because strtoul would also accept signs, leading spaces and a second "0x".
  if (digits.empty() || digits.size() > 7 || digits.find_first_not_of(allowed) != std::string::npos) {
    return false;
  }
  AppendUtf8(static_cast<uint32_t>(std::strtoul(digits.c_str(), nullptr, hex ? 16 : 10)), text);
  return true;
}

std::string WithReferencesDecoded(const std::string& text) {
  // The distance from "&" to ";" in the longest form AppendReference takes: "#x" and seven digits
  // put the semicolon 10 places on.
  constexpr std::size_t kLongestReference = 10;
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
      const std::size_t semicolon = text.find(';', i + 1);
      if (semicolon != std::string::npos && semicolon - i <= kLongestReference &&
          AppendReference(text.substr(i + 1, semicolon - i - 1), &decoded)) {
        // The loop's ++i then steps past the semicolon. Decoded output is not scanned again, so
        // "&amp;lt;" becomes "&lt;" and not "<".
        i = semicolon;
        continue;
      }
    }
    // An "&" that starts no known reference is kept as text, and the scan goes on with the
    // character after it.
    decoded += text[i];
  }
  return decoded;
}

}  // namespace

std::string AddressAsSent(const std::string& address) {
  return velmo::PercentEncoded(address.substr(0, address.find('#')), [](unsigned char byte) {
    return byte <= 0x20 || byte >= 0x7F || byte == '"' || byte == '<' || byte == '>';
  });
}

// Tags are removed before references are decoded. In the other order "&lt;b&gt;" would turn into
// "<b>" and vanish as a tag instead of being shown.
std::string PageText(const std::string& html) {
  std::string stripped;
  for (std::size_t i = 0; i < html.size();) {
    if (html[i] == '<') {
      i = MarkupEnd(html, i);
    } else {
      stripped += html[i++];
    }
  }
  const std::string decoded = WithReferencesDecoded(stripped);
  std::string text;
  std::size_t start = 0;
  while (start < decoded.size()) {
    std::size_t end = decoded.find('\n', start);
    if (end == std::string::npos) end = decoded.size();
    // The search may run on into a later line. A newline is not in the skipped set, so for a blank
    // line it stops at `end` and the line is dropped.
    const std::size_t first = decoded.find_first_not_of(" \t\r", start);
    if (first != std::string::npos && first < end) {
      // `first` is a visible character of this line, so the backward search stops there at the
      // latest and the length is at least 1.
      const std::size_t last = decoded.find_last_not_of(" \t\r", end - 1);
      text += decoded.substr(first, last - first + 1) + "\n";
    }
    start = end + 1;
  }
  return text;
}

}  // namespace devserver
