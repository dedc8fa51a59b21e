// The two ways out of the store agree on which cookies an address receives:
// InternetGetCookie and the Cookie: header of a request of the HTTP client.
// For a table of stored cookies and addresses, the text InternetGetCookie
// gives and the header a request sends hold the same cookies (RFC 6265 5.4
// steps 1 to 3) in the same order: longer paths first, then earlier
// creation (5.4 step 2). No cookie is HttpOnly: InternetGetCookie leaves
// those out, as WinINet does.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cookies/CookieStore.h"
#include "platform/http/HttpRequest.h"
#include "tests/support/RawHttpClient.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempProfile.h"
#include "tests/support/TransferFixture.h"

namespace {

using testsupport::Script;

constexpr const char* kLongLived = ";expires=Sat, 01-Jan-2050 00:00:00 GMT";

struct StoredCookie {
  const char* url;  // the address that sets it
  const char* name;
  const char* attributes;
  const char* path;  // the path it is stored with
};

// Each name once, so that a cookie is known by its name in both lists.
const StoredCookie kCookies[] = {
    {"http://www.site.example/", "root", ";path=/", "/"},
    {"http://www.site.example/", "root2", ";path=/", "/"},
    {"http://www.site.example/shop/cart", "shop", "", "/shop"},
    {"http://www.site.example/", "cart", ";path=/shop/cart", "/shop/cart"},
    {"http://www.site.example/", "slash", ";path=/shop/", "/shop/"},
    {"http://www.site.example/", "wide", ";domain=site.example;path=/", "/"},
    {"http://www.site.example/", "items", ";domain=site.example;path=/shop/cart/items",
     "/shop/cart/items"},
    {"http://www.site.example/", "shopping", ";path=/shopping", "/shopping"},
    {"https://www.site.example/", "safe", ";secure;path=/shop", "/shop"},
    {"http://shop.site.example/", "other", ";path=/", "/"},
    {"http://www.site.example/", "upper", ";path=/SHOP", "/SHOP"},
};

// The names in a "name=value; name2=value2" text, in order.
std::vector<std::string> NamesIn(const std::string& text) {
  std::vector<std::string> names;
  std::istringstream pairs(text);
  std::string pair;
  while (std::getline(pairs, pair, ';')) {
    if (!pair.empty() && pair[0] == ' ') pair.erase(0, 1);
    if (!pair.empty()) names.push_back(pair.substr(0, pair.find('=')));
  }
  return names;
}

// The names in the text InternetGetCookie gives for `url`; none for 259.
std::vector<std::string> NamesFromInternetGetCookie(const std::string& url) {
  char text[4096];
  uint32_t size = sizeof text;
  const uint32_t error = velmo::InternetGetCookie(url.c_str(), nullptr, text, &size);
  if (error == velmo::kCookieErrorNoMoreItems) return {};
  EXPECT_EQ(error, 0u) << url;
  return error == 0 ? NamesIn(text) : std::vector<std::string>{};
}

// Whether each cookie's path is at least as long as the next one's.
bool LongerPathsFirst(const std::vector<std::string>& names,
                      const std::map<std::string, std::string>& paths) {
  for (std::size_t i = 1; i < names.size(); ++i) {
    if (paths.at(names[i - 1]).size() < paths.at(names[i]).size()) return false;
  }
  return true;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ",") + name;
  return text;
}

class CookieMatchAgreement : public ::testing::Test {
 protected:
  void SetUp() override {
    transfertest::UseAsProxy(env, server);
    server.SetDefault(Script::Response(200, "ok"));
  }

  // The names in the Cookie: header of a GET of `url` (http, port 80)
  // through the HTTP client, as the scripted proxy received it.
  std::vector<std::string> NamesFromRequest(const std::string& url) {
    const std::string rest = url.substr(std::strlen("http://"));
    const std::size_t slash = rest.find('/');
    const std::string host = rest.substr(0, slash);
    const std::string object = slash == std::string::npos ? "/" : rest.substr(slash);
    auto session = velmo::OpenInternetSession("cookie match", velmo::kInternetFlagDontCache);
    auto connection = session->GetHttpConnection(host, velmo::kHttpPort);
    auto request =
        connection->OpenGetRequest(object, {"*/*"}, "HTTP/1.1", velmo::kInternetFlagReload);
    const std::size_t before = server.Requests().size();
    EXPECT_TRUE(request->Send()) << url;
    char body[16];
    while (request->Read(body, sizeof body) == sizeof body) {
    }
    const std::vector<std::string> requests = server.Requests();
    if (requests.size() != before + 1) {
      ADD_FAILURE() << "no request arrived for " << url;
      return {};
    }
    const std::string header = testsupport::HeaderOf(requests.back(), "Cookie");
    return header == "(none)" ? std::vector<std::string>{} : NamesIn(header);
  }

  testsupport::TempProfile profile;
  testsupport::ScriptedServer server;
  transfertest::ScopedEnvironment env;
};

TEST_F(CookieMatchAgreement, TheTextAndTheHeaderHoldTheSameCookiesLongerPathsFirst) {
  std::map<std::string, std::string> paths;
  for (const StoredCookie& cookie : kCookies) {
    ASSERT_EQ(velmo::InternetSetCookie(cookie.url, cookie.name,
                                       (std::string("v") + cookie.attributes + kLongLived).c_str()),
              0u)
        << cookie.name;
    paths[cookie.name] = cookie.path;
  }
  const char* const addresses[] = {
      "http://www.site.example/",
      // The cookie of path "/shop/" is not sent here (RFC 6265 5.1.4).
      "http://www.site.example/shop",
      "http://www.site.example/shop/",
      "http://www.site.example/shop/cart",
      "http://www.site.example/shop/cart/items/1?x=1",
      "http://www.site.example/shop/cartwheel",
      "http://www.site.example/shopping/list",
      "http://www.site.example/SHOP/cart",
      "http://shop.site.example/shop/cart",
      "http://site.example/",
      "http://other.example/",
  };
  for (const char* address : addresses) {
    SCOPED_TRACE(address);
    const std::vector<std::string> got = NamesFromInternetGetCookie(address);
    const std::vector<std::string> sent = NamesFromRequest(address);
    EXPECT_EQ(Joined(got), Joined(sent));
    EXPECT_TRUE(LongerPathsFirst(got, paths)) << "InternetGetCookie: " << Joined(got);
  }
  // A path within "/shop/" gets that cookie; "/shop" itself does not.
  EXPECT_EQ(Joined(NamesFromRequest("http://www.site.example/shop/x")),
            "slash,shop,root,root2,wide");
  EXPECT_EQ(Joined(NamesFromRequest("http://www.site.example/shop")), "shop,root,root2,wide");
}

}  // namespace
