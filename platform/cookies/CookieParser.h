// Reading the data text of a cookie set operation with libcurl's cookie
// engine, in the context of the operation's address.
#pragma once

#include <string>

#include "platform/cookies/CookieRules.h"

namespace velmo {

enum class SetCookieOutcome {
  Store,   // `cookie` is to be stored (replacing one of the same key)
  Remove,  // the text expires the cookie: remove the stored one of that key
  Reject,  // the text is not a cookie this address may set
};

struct ParsedSetCookie {
  SetCookieOutcome outcome = SetCookieOutcome::Reject;
  Cookie cookie;  // Store: the cookie; Remove: its slot (domain, path, name)
};

// Interprets `name` and `data` ("value;attr=...;expires=...") as a
// Set-Cookie header received from `target`, by RFC 6265 5.2 and 5.3.
ParsedSetCookie ParseSetCookie(const CookieTarget& target, const std::string& name,
                               const std::string& data);

}  // namespace velmo
