// What the SQLite cookie store does beyond the contract of its two operations
// (tests/contract/CookieStoreContract.cpp): RFC 6265's matching and
// attributes, the process jar, and the store file, on a real SQLite file in a
// fresh profile per test.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/cookies/CookieRules.h"
#include "platform/cookies/CookieStore.h"
#include "platform/cookies/CookieJar.h"
#include "platform/xdg/XdgPaths.h"
#include "tests/support/TempProfile.h"

namespace {

// Drives the cookie store from two sides, InternetSetCookie and InternetGetCookie as a caller uses
// them and the process jar's Apply and ForHost as a request does, and checks that what enters by
// one is seen through the other. Within a test the steps build on the cookies set before them, so
// their order matters. Several tests also change the store's file behind its back or inspect it
// directly, to pin down what is written, with which access rights, and what happens when the file
// is unusable.
constexpr const char* kFuture = ";expires=Sat, 01-Jan-2050 00:00:00 GMT";
// InternetSetCookie takes no time, so these tests need the machine's clock to lie between this
// date and the one in kFuture. Both texts begin with a semicolon so that they can be appended
// straight to a value.
constexpr const char* kPast = ";expires=Sat, 01-Jan-2022 00:00:00 GMT";

class CookieStoreSqlite : public ::testing::Test {
 protected:
  // The cookie text for `url`, or "ERROR <n>".
  static std::string Get(const char* url, const char* name = nullptr) {
    // Must have room for the longest text a test expects plus its terminating zero; a longer one
    // would come back as "ERROR 122", the code BufferSizes expects for a buffer that is too small.
    char buffer[4096];
    uint32_t size = sizeof buffer;
    const uint32_t error = velmo::InternetGetCookie(url, name, buffer, &size);
    if (error != 0) return "ERROR " + std::to_string(error);
    // On success the size changes its meaning, from the capacity of the buffer to the length of
    // the text without the terminating zero.
    EXPECT_EQ(size, std::strlen(buffer));
    return buffer;
  }
  static uint32_t Set(const char* url, const char* name, const std::string& data) {
    return velmo::InternetSetCookie(url, name, data.c_str());
  }

  testsupport::TempProfile profile_;
};

TEST_F(CookieStoreSqlite, CookiesGoOnlyWhereRfc6265SendsThem) {
  const std::string future = kFuture;
  ASSERT_EQ(Set("http://www.site.example/shop/cart", "hostonly", "1" + future), 0u);
  ASSERT_EQ(Set("http://www.site.example/", "wide", "2;domain=site.example;path=/" + future), 0u);
  ASSERT_EQ(Set("https://www.site.example/", "safe", "3;secure" + future), 0u);
  ASSERT_EQ(Set("http://www.site.example/", "hidden", "4;httponly" + future), 0u);

  struct Case {
    const char* url;
    const char* text;
  } cases[] = {
      {"http://www.site.example/shop/x", "hostonly=1; wide=2"},  // default path /shop
      {"http://www.site.example/shopping", "wide=2"},
      {"http://www.site.example/", "wide=2"},
      {"http://shop.site.example/shop/x", "wide=2"},  // host-only stays on www
      {"https://www.site.example/", "wide=2; safe=3"},
      {"http://site.example/", "wide=2"},
      {"http://other.example/", "ERROR 259"},
      {"http://notsite.example/", "ERROR 259"},
  };
  for (const Case& c : cases) EXPECT_EQ(Get(c.url), c.text) << c.url;
}

TEST_F(CookieStoreSqlite, AttributesAreReadAsRfc6265Says) {
  struct Case {
    const char* url;
    const char* data;
    const char* domain;
    bool includeSubdomains;
    const char* path;
    bool secure;
    bool httpOnly;
    int64_t expires;  // -1: about a day from now
    const char* value;
  } cases[] = {
      {"http://www.site.example/a/b.asp", "v", "www.site.example", false, "/a", false, false, 0, "v"},
      {"http://WWW.Site.Example/", "v;Domain=.SITE.example", "site.example", true, "/", false, false,
       0, "v"},
      {"http://www.site.example/a/b", "v;path=relative", "www.site.example", false, "/a", false,
       false, 0, "v"},
      {"http://www.site.example/a/b", "v;path=/x;path=/y", "www.site.example", false, "/y", false,
       false, 0, "v"},
      {"http://www.site.example/", "v;expires=Sat, 01-Jan-2050 00:00:00 GMT;max-age=86400",
       "www.site.example", false, "/", false, false, -1, "v"},
      {"http://www.site.example/", " spaced value ;secure;HttpOnly", "www.site.example", false,
       "/", true, true, 0, "spaced value"},
      {"http://10.0.0.1/", "v;domain=10.0.0.1", "10.0.0.1", true, "/", false, false, 0, "v"},
      {"http://www.site.co.uk/", "v;domain=site.co.uk", "site.co.uk", true, "/", false, false, 0,
       "v"},
  };
  for (const Case& c : cases) {
    testsupport::TempProfile fresh;
    ASSERT_EQ(Set(c.url, "n", c.data), 0u) << c.data;
    const std::vector<velmo::Cookie> cookies = velmo::ProcessCookieJar().ForHost(c.domain, 0);
    ASSERT_EQ(cookies.size(), 1u) << c.data;
    const velmo::Cookie& cookie = cookies.front();
    EXPECT_EQ(cookie.domain, c.domain) << c.data;
    EXPECT_EQ(cookie.includeSubdomains, c.includeSubdomains) << c.data;
    EXPECT_EQ(cookie.path, c.path) << c.data;
    EXPECT_EQ(cookie.secure, c.secure) << c.data;
    EXPECT_EQ(cookie.httpOnly, c.httpOnly) << c.data;
    EXPECT_EQ(cookie.value, c.value) << c.data;
    if (c.expires >= 0) {
      EXPECT_EQ(cookie.expires, c.expires) << c.data;
    } else {
      EXPECT_NEAR(static_cast<double>(cookie.expires), static_cast<double>(velmo::NowSeconds() + 86400),
                  60.0)
          << c.data;
    }
  }
}

TEST_F(CookieStoreSqlite, TextsAnAddressMayNotSetAreRefused) {
  const std::string future = kFuture;
  struct Case {
    const char* url;
    const char* name;
    std::string data;
    uint32_t error;
  } cases[] = {
      {"http://www.site.example/", "x", "1;domain=other.example" + future, 87},
      {"http://www.site.example/", "x", "1;domain=ww.site.example" + future, 87},
      {"http://10.0.0.1/", "x", "1;domain=0.0.1" + future, 87},
      // Public suffixes, refused as in a response (RFC 6265 5.3 step 5).
      {"http://www.site.example/", "x", "1;domain=example" + future, 87},
      {"http://www.site.example/", "x", "1;domain=.example" + future, 87},
      {"http://www.site.co.uk/", "x", "1;domain=co.uk" + future, 87},
      {"http://a.b.github.io/", "x", "1;domain=github.io" + future, 87},
      // Name and value over 4096 bytes together, which a response cannot set
      // either.
      {"http://www.site.example/", "x", std::string(4096, 'v') + future, 87},
      {"http://www.site.example/", "", "1" + future, 87},
      {"http://www.site.example/", "x\ny", "1" + future, 87},
      {"http://www.site.example/", "x", "1\r\nSet-Cookie: y=2", 87},
      {"ftp://www.site.example/", "x", "1" + future, 12006},
      {"www.site.example", "x", "1" + future, 12005},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Set(c.url, c.name, c.data), c.error) << c.url << " " << c.data;
  }
  EXPECT_EQ(velmo::InternetSetCookie(nullptr, "x", "1"), 87u);
  EXPECT_EQ(velmo::InternetSetCookie("http://a.example/", nullptr, "1"), 87u);
  EXPECT_EQ(velmo::InternetSetCookie("http://a.example/", "x", nullptr), 87u);
  EXPECT_EQ(Get("http://www.site.example/"), "ERROR 259");
}

// RFC 6265bis 4.1.3: a "__Secure-" cookie must be Secure; a "__Host-" one
// Secure too, at path "/" and for its host alone. Both keep their names.
TEST_F(CookieStoreSqlite, PrefixedNamesHoldToTheirPrefixesRules) {
  const std::string future = kFuture;
  struct Case {
    const char* name;
    std::string data;
    uint32_t error;
  } cases[] = {
      {"__Host-id", "1;secure;path=/" + future, 0},
      {"__Host-wide", "1;secure;path=/;domain=site.example" + future, 87},
      {"__Host-plain", "1;path=/" + future, 87},
      {"__Host-deep", "1;secure;path=/a" + future, 87},
      {"__Secure-id", "2;secure" + future, 0},
      {"__Secure-plain", "2" + future, 87},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Set("https://www.site.example/", c.name, c.data), c.error) << c.name << c.data;
  }
  EXPECT_EQ(Get("https://www.site.example/"), "__Host-id=1; __Secure-id=2");
  EXPECT_EQ(Get("https://sub.www.site.example/"), "ERROR 259") << "host-only";
  ASSERT_EQ(Set("https://www.site.example/", "__Host-id", "x;secure;path=/;max-age=0"), 0u);
  EXPECT_EQ(Get("https://www.site.example/"), "__Secure-id=2");
}

// Setting a cookie again replaces its value in its place: the text keeps
// the order of creation (RFC 6265 5.4 step 2).
TEST_F(CookieStoreSqlite, ASetCookieKeepsItsPlace) {
  const char* url = "http://www.norvane.example";
  ASSERT_EQ(Set(url, "Norvane", std::string("7") + kFuture), 0u);
  ASSERT_EQ(Set(url, "addon", std::string("std") + kFuture), 0u);
  ASSERT_EQ(Set(url, "Norvane", std::string("8") + kFuture), 0u);
  EXPECT_EQ(Get(url), "Norvane=8; addon=std");
}

// Removal by a past expiry is the contract's; here Max-Age=0 and what is
// left in the store's file.
TEST_F(CookieStoreSqlite, AnExpiryInThePastLeavesNothingInTheStore) {
  const char* url = "http://www.norvane.example";
  ASSERT_EQ(Set(url, "Norvane", std::string("7") + kFuture), 0u);
  ASSERT_EQ(Set(url, "keep", std::string("1") + kFuture), 0u);
  ASSERT_EQ(Set(url, "Norvane", std::string("7") + kPast), 0u);
  ASSERT_EQ(Set(url, "keep", "1;max-age=0"), 0u);
  EXPECT_EQ(Get(url), "ERROR 259");
  ASSERT_EQ(Set(url, "never", std::string("1") + kPast), 0u);
  EXPECT_TRUE(velmo::ProcessCookieJar().ForHost("www.norvane.example", 0).empty())
      << "no expired cookie is left in the store";
}

TEST_F(CookieStoreSqlite, SessionCookiesAreNotWrittenToTheFile) {
  const char* url = "http://www.norvane.example";
  ASSERT_EQ(Set(url, "session", "1"), 0u);
  EXPECT_EQ(Get(url), "session=1");
  struct stat info {};
  EXPECT_NE(stat(velmo::CookieStorePath().c_str(), &info), 0) << "no store file for session cookies";
  // A persistent cookie of the same slot replaces the session one, and back.
  ASSERT_EQ(Set(url, "session", std::string("2") + kFuture), 0u);
  EXPECT_EQ(Get(url), "session=2");
  ASSERT_EQ(Set(url, "session", "3"), 0u);
  EXPECT_EQ(Get(url), "session=3");
}

TEST_F(CookieStoreSqlite, FilesArePrivate) {
  ASSERT_EQ(Set("http://www.norvane.example", "a", std::string("1") + kFuture), 0u);
  const std::string path = velmo::CookieStorePath();
  for (const std::string& file : {path, path + "-wal", path + "-shm"}) {
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0) << file;
    EXPECT_EQ(info.st_mode & 0777, 0600u) << file;
  }
  struct stat folder {};
  ASSERT_EQ(stat(path.substr(0, path.rfind('/')).c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
}

TEST_F(CookieStoreSqlite, ADamagedFileFailsClearlyAndIsKept) {
  const std::string path = velmo::CookieStorePath();
  ASSERT_EQ(Set("http://www.norvane.example", "a", std::string("1") + kFuture), 0u);
  testsupport::RemoveTree(path.substr(0, path.rfind('/')));
  ASSERT_EQ(mkdir(path.substr(0, path.rfind('/')).c_str(), 0700), 0);
  const std::string garbage(8192, 'G');
  testsupport::WriteFile(path, garbage);

  EXPECT_EQ(Set("http://www.norvane.example", "a", std::string("1") + kFuture), 1392u);
  EXPECT_EQ(Get("http://www.norvane.example"), "ERROR 1392");
  EXPECT_NE(velmo::DescribeCookieError(1392).find(path), std::string::npos);
  // Requests go on without cookies, and the file is left for the user.
  EXPECT_TRUE(velmo::ProcessCookieJar().ForHost("www.norvane.example", 0).empty());
  velmo::Cookie cookie;
  cookie.domain = "www.norvane.example";
  cookie.path = "/";
  cookie.name = "b";
  cookie.expires = 2524608000;
  velmo::ProcessCookieJar().Apply({cookie}, {}, 0);
  EXPECT_EQ(testsupport::ReadFile(path), garbage);
}

TEST_F(CookieStoreSqlite, JarAppliesWhatARequestChanged) {
  velmo::CookieJar& jar = velmo::ProcessCookieJar();
  velmo::Cookie a;
  a.domain = "Site.Example";  // domains are kept in lower case
  a.includeSubdomains = true;
  a.path = "/";
  a.name = "a";
  a.value = "1";
  a.expires = 2524608000;
  velmo::Cookie b = a;
  b.name = "b";
  velmo::Cookie session = a;
  session.name = "s";
  session.expires = 0;
  jar.Apply({a, b, session}, {}, 1000);
  EXPECT_EQ(Get("http://www.site.example/"), "a=1; b=1; s=1");
  ASSERT_EQ(jar.ForHost("www.site.example", 1000).size(), 3u);
  EXPECT_EQ(jar.ForHost("www.site.example", 2524608000).size(), 1u)
      << "only the session cookie is left then";

  velmo::Cookie expired = b;
  expired.expires = 999;
  jar.Apply({expired}, {session}, 1000);
  EXPECT_EQ(Get("http://www.site.example/"), "a=1");
}

TEST_F(CookieStoreSqlite, CookiesOfOneChangeKeepTheirOrder) {
  // One response sets b, c and a; only c is stored (RFC 6265 5.4 step 2:
  // equal paths go by creation, and these were created in header order).
  velmo::Cookie b;
  b.domain = "www.site.example";
  b.path = "/";
  b.name = "b";
  b.value = "1";
  velmo::Cookie c = b;
  c.name = "c";
  c.value = "2";
  c.expires = 2524608000;
  velmo::Cookie a = b;
  a.name = "a";
  a.value = "3";
  velmo::CookieJar& jar = velmo::ProcessCookieJar();
  jar.Apply({b, c, a}, {}, velmo::NowSeconds());
  EXPECT_EQ(Get("http://www.site.example/"), "b=1; c=2; a=3");
  std::vector<std::string> names;
  for (const velmo::Cookie& cookie : jar.ForHost("www.site.example", velmo::NowSeconds())) {
    names.push_back(cookie.name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"b", "c", "a"}));

  // A cookie that turns from session to stored, or back, keeps its place.
  b.expires = 2524608000;
  c.expires = 0;
  jar.Apply({a, c, b}, {}, velmo::NowSeconds());
  EXPECT_EQ(Get("http://www.site.example/"), "b=1; c=2; a=3");
  ASSERT_EQ(Set("http://www.site.example/", "d", std::string("4") + kFuture), 0u);
  EXPECT_EQ(Get("http://www.site.example/"), "b=1; c=2; a=3; d=4");
}

TEST_F(CookieStoreSqlite, AStoreThatIsNotARegularFileIsRefusedAtOnce) {
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> make;
    mode_t type;
  } cases[] = {
      // Opened plainly, a FIFO would block the caller until a writer came.
      {"a FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
       S_IFIFO},
      {"a folder", [](const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); },
       S_IFDIR},
      {"a link to a sound store",
       [](const std::string& path) {
         ASSERT_EQ(Set("http://www.norvane.example", "a", std::string("1") + kFuture), 0u);
         ASSERT_EQ(rename(path.c_str(), (path + ".real").c_str()), 0);
         ASSERT_EQ(symlink((path + ".real").c_str(), path.c_str()), 0);
       },
       S_IFLNK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempProfile fresh;
    const std::string path = velmo::CookieStorePath();
    ASSERT_TRUE(velmo::MakePrivateDirectories(path.substr(0, path.rfind('/')), 1));
    c.make(path);
    EXPECT_EQ(Get("http://www.norvane.example"), "ERROR 1392");
    EXPECT_EQ(Set("http://www.norvane.example", "b", std::string("2") + kFuture), 1392u);
    EXPECT_TRUE(velmo::ProcessCookieJar().ForHost("www.norvane.example", 0).empty());
    struct stat info {};
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & S_IFMT, c.type) << "left as it was";
  }
}

// A cookies.db as the first version of the store wrote it: schema version 0,
// no last access. It keeps every cookie and their order, and a process of
// that version can go on writing it.
TEST_F(CookieStoreSqlite, AStoreOfTheFirstVersionKeepsItsCookies) {
  const std::string path = velmo::CookieStorePath();
  ASSERT_TRUE(velmo::MakePrivateDirectories(path.substr(0, path.rfind('/')), 1));
  auto exec = [&](const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &message), SQLITE_OK) << message;
    sqlite3_free(message);
    sqlite3_close(db);
  };
  exec(
      "PRAGMA journal_mode=WAL;"
      "CREATE TABLE cookies(domain TEXT NOT NULL, path TEXT NOT NULL, name TEXT NOT NULL,"
      " value TEXT NOT NULL, host_only INTEGER NOT NULL, secure INTEGER NOT NULL,"
      " http_only INTEGER NOT NULL, expires INTEGER NOT NULL CHECK(expires > 0),"
      " created INTEGER NOT NULL, PRIMARY KEY(domain, path, name)) WITHOUT ROWID;"
      "INSERT INTO cookies VALUES('www.norvane.example', '/', 'zeta', '1', 1, 0, 0, 2524608000,"
      " 1700000000000000);"
      "INSERT INTO cookies VALUES('norvane.example', '/', 'Norvane', '42', 0, 0, 0, 2524608000,"
      " 1700000001000000);"
      "INSERT INTO cookies VALUES('other.example', '/', 'unread', '1', 1, 0, 0, 2524608000,"
      " 1700000000000000);"
      "INSERT INTO cookies VALUES('www.norvane.example', '/', 'gone', '1', 1, 0, 0, 1000, 1);");

  EXPECT_EQ(Get("http://www.norvane.example/"), "zeta=1; Norvane=42");
  ASSERT_EQ(Set("http://www.norvane.example/", "later", std::string("3") + kFuture), 0u);
  EXPECT_EQ(Get("http://www.norvane.example/"), "zeta=1; Norvane=42; later=3");

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* query = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db,
                               "SELECT (SELECT user_version FROM pragma_user_version),"
                               " last_access FROM cookies WHERE name = 'unread'",
                               -1, &query, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(query), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(query, 0), 3);
  EXPECT_EQ(sqlite3_column_int64(query, 1), 1700000000000000) << "last used when it was created";
  sqlite3_finalize(query);
  sqlite3_close(db);

  exec(
      "INSERT INTO cookies(domain, path, name, value, host_only, secure, http_only, expires,"
      " created) VALUES('www.norvane.example', '/', 'fromold', '5', 1, 0, 0, 2524608000,"
      " 1800000000000000)");
  EXPECT_EQ(Get("http://www.norvane.example/"), "zeta=1; Norvane=42; later=3; fromold=5");
}

}  // namespace
