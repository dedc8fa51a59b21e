// Test helper: the cookie store from another process.
//   cookie_tool set URL NAME DATA     one InternetSetCookie
//   cookie_tool get URL               prints the cookie text of URL
//   cookie_tool fill PREFIX COUNT     sets PREFIX0=0 .. on http://www.PREFIX0.example/,
//                                     http://www.PREFIX1.example/ .., 40 on each
//                                     site (within the store's limit for one
//                                     site), one change each, printing each
//                                     name once it is stored
//   cookie_tool hold URL              as get, then keeps the store open until
//                                     stdin ends: a client that goes on running
//   cookie_tool names                 prints the name of every cookie in the
//                                     store, one a line
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/cookies/CookieRules.h"
#include "platform/cookies/CookieStore.h"
#include "platform/cookies/CookieStoreSqlite.h"

namespace {

int Fail(uint32_t error) {
  std::fprintf(stderr, "error %u: %s\n", error, velmo::DescribeCookieError(error).c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "set" && argc == 5) {
    const uint32_t error = velmo::InternetSetCookie(argv[2], argv[3], argv[4]);
    return error == 0 ? 0 : Fail(error);
  }
  if ((command == "get" || command == "hold") && argc == 3) {
    char text[65536];
    uint32_t size = sizeof text;
    const uint32_t error = velmo::InternetGetCookie(argv[2], nullptr, text, &size);
    if (error != 0) return Fail(error);
    std::printf("%s\n", text);
    std::fflush(stdout);
    if (command == "hold") {
      while (std::getchar() != EOF) {
      }
    }
    return 0;
  }
  if (command == "fill" && argc == 4) {
    const int count = std::atoi(argv[3]);
    for (int i = 0; i < count; ++i) {
      const std::string name = argv[2] + std::to_string(i);
      const std::string data = std::to_string(i) + ";expires=Sat, 01-Jan-2050 00:00:00 GMT";
      const std::string url =
          "http://www." + std::string(argv[2]) + std::to_string(i / 40) + ".example/";
      const uint32_t error = velmo::InternetSetCookie(url.c_str(), name.c_str(), data.c_str());
      if (error != 0) return Fail(error);
      std::printf("%s\n", name.c_str());
      std::fflush(stdout);
    }
    return 0;
  }
  if (command == "names" && argc == 2) {
    std::vector<velmo::StoredCookie> cookies;
    const uint32_t error =
        velmo::SqliteCookieJar::Instance().Unexpired(nullptr, velmo::NowSeconds(), &cookies);
    if (error != 0) return Fail(error);
    for (const velmo::StoredCookie& stored : cookies)
      std::printf("%s\n", stored.cookie.name.c_str());
    return 0;
  }
  std::fprintf(
      stderr,
      "usage: cookie_tool set URL NAME DATA | get URL | hold URL | fill PREFIX COUNT | names\n");
  return 2;
}
