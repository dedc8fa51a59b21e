// Reading a raw query the way the product web site's pages read it, and
// writing outside text into HTML.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace devserver {

struct QueryPair {
  std::string name;
  std::string value;
};

// application/x-www-form-urlencoded decoding: "%HH" is the byte HH, "+" a
// space; a "%" not followed by two hex digits stays as it is.
std::string FormDecoded(const std::string& text);

// The pairs of a raw query, in the order sent, repeats kept. Pairs are
// separated by "&"; empty pieces are skipped. Each is split at its first "=",
// so a value may itself hold "=", and a piece without one is a name with an
// empty value. Names and values are decoded with FormDecoded.
std::vector<QueryPair> QueryPairs(const std::string& query);

// The value of the first pair named `name` (compared after decoding), as
// QueryPairs gives it; nothing when no pair has that name. A piece without
// "=" is the name with an empty value.
std::optional<std::string> QueryValue(const std::string& query, const std::string& name);

// Text for HTML element content and attribute values: "&", "<", ">", '"' and
// "'" as character references, and control bytes (never valid as characters
// in HTML) written visibly as "\xHH". Other bytes pass unchanged.
std::string HtmlEscaped(const std::string& text);

}  // namespace devserver
