// Query decoding and HTML escaping for the web site's pages.
#include "devserver/QueryText.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "base/HexDigit.h"

namespace devserver {

using velmo::HexDigitValue;

std::string FormDecoded(const std::string& text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexDigitValue(text[i + 1]) >= 0 &&
        HexDigitValue(text[i + 2]) >= 0) {
      decoded += static_cast<char>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2]));
      i += 2;
    } else {
      decoded += text[i] == '+' ? ' ' : text[i];
    }
  }
  return decoded;
}

std::vector<QueryPair> QueryPairs(const std::string& query) {
  std::vector<QueryPair> pairs;
  std::size_t start = 0;
  while (start < query.size()) {
    // The last piece has no "&" after it; min turns npos into the size, and start then passes the
    // end of the query.
    const std::size_t end = std::min(query.find('&', start), query.size());
    const std::string piece = query.substr(start, end - start);
    if (!piece.empty()) {
      const std::size_t equals = piece.find('=');
      if (equals == std::string::npos) {
        pairs.push_back({FormDecoded(piece), {}});
      } else {
        pairs.push_back({FormDecoded(piece.substr(0, equals)), FormDecoded(piece.substr(equals + 1))});
      }
    }
    start = end + 1;
  }
  return pairs;
}

std::optional<std::string> QueryValue(const std::string& query, const std::string& name) {
  for (QueryPair& pair : QueryPairs(query)) {
    // The pairs are a temporary owned by this loop, so the value can be moved out.
    if (pair.name == name) return std::move(pair.value);
  }
  return std::nullopt;
}

std::string HtmlEscaped(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up are negative and would pass for control bytes in
    // the comparison below.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&#39;"; break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02X", byte);
          escaped += hex;
        } else {
          escaped += c;
        }
    }
  }
  return escaped;
}

}  // namespace devserver
