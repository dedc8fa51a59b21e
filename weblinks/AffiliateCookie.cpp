// Reading the affiliate id from the product web site's cookie text, and the
// add-on name as a cookie value.
#include "weblinks/AffiliateCookie.h"

#include <cstdint>
#include <limits>

#include "base/PercentEncoding.h"

namespace velmo {
namespace {

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

int32_t ClampedDecimal(const std::string& text) {
  std::size_t at = 0;
  while (at < text.size() && IsSpace(text[at])) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  // Accumulated in 64 bits and held at the limit: no digit count overflows.
  const int64_t limit = negative ? -int64_t{std::numeric_limits<int32_t>::min()}
                                 : int64_t{std::numeric_limits<int32_t>::max()};
  int64_t magnitude = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    magnitude = magnitude * 10 + (text[at] - '0');
    if (magnitude > limit) magnitude = limit;
  }
  return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

int32_t AffiliateIdInCookies(const std::string& cookies) {
  std::size_t found = cookies.find("Norvane=");
  std::size_t start = found + 8;
  if (found == std::string::npos) {
    found = cookies.find("LastAd=");
    if (found == std::string::npos) return 0;
    start = found + 7;
  }
  // A ";" right at the start leaves nothing to convert, which gives 0.
  const std::size_t end = cookies.find(';', start);
  return ClampedDecimal(cookies.substr(start, end == std::string::npos ? end : end - start));
}

std::string AddonCookieValue(const std::string& addonName) {
  return PercentEncoded(addonName, [](unsigned char c) {
    return c < 0x20 || c == 0x7F || c == ';' || c == '%';
  });
}

}  // namespace velmo
