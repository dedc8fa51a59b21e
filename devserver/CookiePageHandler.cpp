// The cookie page: what the client sent, one cookie per line, and one cookie
// set in return.
#include "devserver/CookiePageHandler.h"

#include <httplib.h>

#include <algorithm>

#include "devserver/AccessLog.h"
#include "devserver/QueryText.h"

namespace devserver {
namespace {

// Answers the cookie page with plain text that lists the request's cookies and names the one being
// set. Serve cuts the Cookie header at semicolons, takes the new value from the query through
// LastAdFrom, and uses that one value in the body, the Set-Cookie header and the access-log note.
constexpr const char* kDefaultLastAd = "9";
constexpr std::size_t kLongestNumber = 10;

// The value of ?LastAd= when it is a decimal number, else the default.
std::string LastAdFrom(const std::string& query) {
  const std::string value = QueryValue(query, "LastAd").value_or("");
  // The value goes into a response header, so anything but one to ten digits gives way to the
  // default: "12;x" yields "9".
  const bool digits = !value.empty() && value.size() <= kLongestNumber &&
                      value.find_first_not_of("0123456789") == std::string::npos;
  return digits ? value : kDefaultLastAd;
}

}  // namespace

void CookiePageHandler::AddTo(HandlerRegistry& registry) const {
  // The lambda keeps a bare this, so the handler must outlive the registry's use of it.
  registry.Add("/cookies.asp", [this](const RoutedRequest& request, httplib::Response& response) {
    Serve(request, response);
  });
}

void CookiePageHandler::Serve(const RoutedRequest& request, httplib::Response& response) const {
  const std::string received = request.http.get_header_value("Cookie");
  std::string body = "cookies received:";
  if (received.empty()) body += " none";
  body += "\n";
  std::size_t start = 0;
  while (start < received.size()) {
    // For "a=1; b=2" the pieces end at 3 and 8. Without a further semicolon, find gives npos and
    // min picks the size.
    const std::size_t end = std::min(received.find(';', start), received.size());
    const std::size_t first = received.find_first_not_of(' ', start);
    // In a blank piece the first non-space lies at or past end, or is npos, so no line is written.
    if (first < end) body += "  " + received.substr(first, end - first) + "\n";
    start = end + 1;
  }
  const std::string lastAd = LastAdFrom(request.query);
  body += "cookie set: LastAd=" + lastAd + "\n";
  response.set_header("Set-Cookie", "LastAd=" + lastAd + "; Path=/; Max-Age=31536000");
  NoteForAccessLog("cookie page: received '" + Printable(received, 200) +
                   "', set LastAd=" + lastAd);
  response.status = 200;
  response.set_content(body, "text/plain");
}

}  // namespace devserver
