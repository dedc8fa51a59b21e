// velmo-devserver's product web site pages on their own, as a process: the
// content download endpoint with its validators and hostile item names, the
// cookie page and the slow page.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "tests/support/DevServerProcess.h"
#include "tests/support/RawHttpClient.h"
#include "tests/support/TempProfile.h"

namespace {

using testsupport::DevServerProcess;
using testsupport::HeaderOf;
using testsupport::RawHttpExchange;

// A GET of `target` with extra header lines.
std::string Get(const std::string& target, const std::string& extraHeaders = "") {
  // Each line in `extraHeaders` must bring its own CRLF, because the text goes in just before the
  // Connection line. Left empty, the request is still well formed.
  return "GET " + target + " HTTP/1.1\r\nHost: www.norvane.example\r\n" + extraHeaders +
         "Connection: close\r\n\r\n";
}

// gtest builds a new fixture for each test, so every test gets its own profile, content folder and
// server process, and files added by one test are not seen by another.
class DevServerWeb : public ::testing::Test {
 protected:
  // The comma expression runs mkdir before the argument vector is built, so the folder already
  // exists when the server process is given its path.
  DevServerWeb()
      : folder_(profile_.root() + "/content"),
        server_((mkdir(folder_.c_str(), 0700),
                 std::vector<std::string>{"--content-dir", folder_})) {
    // These files are written after `server_` has been constructed, so the tests depend on the
    // server looking items up per request, not once at startup.
    testsupport::WriteFile(folder_ + "/12", "item twelve");
    testsupport::WriteFile(folder_ + "/.hidden", "hidden");
  }

  // The declaration order matters: `folder_` is built from `profile_`, and `server_` from
  // `folder_`. Destruction runs the other way, so the server object goes before the profile that
  // holds its files.
  testsupport::TempProfile profile_;
  std::string folder_;
  DevServerProcess server_;
};

TEST_F(DevServerWeb, ServesAnItemWithValidatorsAndAnswersRevalidation) {
  // The target is a full URL, the form a client sends to a proxy; the revalidation requests below
  // use the plain path and must reach the same item.
  const auto first = RawHttpExchange(
      server_.port(), Get("http://www.norvane.example/content.asp?type=client&itemId='12'"));
  ASSERT_TRUE(first.answered);
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.body, "item twelve");
  const std::string etag = HeaderOf(first.headers, "ETag");
  const std::string lastModified = HeaderOf(first.headers, "Last-Modified");
  // Both values are pasted into the request headers below. If one were absent, those cases would
  // send the placeholder and prove nothing, so the test stops here.
  ASSERT_NE(etag, "(none)");
  ASSERT_NE(lastModified, "(none)");

  // A matching tag gives 304 whether it is weak (W/), one of a list or covered by "*". The 1970
  // date is older than the file just written, so the item is sent again, and a date that cannot be
  // parsed is ignored.
  const struct Case {
    std::string headers;
    int status;
  } cases[] = {
      {"If-None-Match: " + etag + "\r\n", 304},
      {"If-None-Match: \"other\", W/" + etag + "\r\n", 304},
      {"If-None-Match: *\r\n", 304},
      {"If-None-Match: \"other\"\r\n", 200},
      {"If-Modified-Since: " + lastModified + "\r\n", 304},
      {"If-Modified-Since: Thu, 01 Jan 1970 00:00:00 GMT\r\n", 200},
      {"If-Modified-Since: not a date\r\n", 200},
      // If-None-Match decides when both are sent.
      {"If-None-Match: \"other\"\r\nIf-Modified-Since: " + lastModified + "\r\n", 200},
  };
  for (const Case& c : cases) {
    const auto reply = RawHttpExchange(server_.port(), Get("/content.asp?itemId='12'", c.headers));
    ASSERT_TRUE(reply.answered) << c.headers;
    EXPECT_EQ(reply.status, c.status) << c.headers;
    // A 304 carries no body but must still name the current ETag, which the next check compares
    // with the first answer's.
    EXPECT_EQ(reply.body, c.status == 200 ? "item twelve" : "") << c.headers;
    EXPECT_EQ(HeaderOf(reply.headers, "ETag"), etag) << c.headers;
  }
}

TEST_F(DevServerWeb, ItemNamesStayInsideTheContentFolder) {
  // The setup is asserted because an entry that failed to be created would also answer 404, and
  // its case would pass without testing anything.
  ASSERT_EQ(symlink("/etc/passwd", (folder_ + "/link").c_str()), 0);
  // Opening a FIFO for reading normally blocks until a writer appears, so this case also shows
  // that the server does not hang on one.
  ASSERT_EQ(mkfifo((folder_ + "/fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((folder_ + "/folder").c_str(), 0700), 0);
  // 400 is for a name refused by its form, 404 for an acceptable name with no regular file behind
  // it. Checks apply to the decoded value: %27..%2F..%2Fetc%2Fpasswd%27 becomes
  // '../../etc/passwd'. In '12%00.txt' the decoded NUL would end a C string after "12", which is
  // an existing item, so it must be refused. The quotes around a name are optional.
  const struct Case {
    const char* query;
    int status;
  } cases[] = {
      {"itemId='../../etc/passwd'", 400},
      {"itemId=%27..%2F..%2Fetc%2Fpasswd%27", 400},
      {"itemId='%2e%2e'", 400},
      {"itemId='a/b'", 400},
      {"itemId='.hidden'", 400},
      {"itemId=''", 400},
      {"type=client", 400},
      {"itemId='12%00.txt'", 400},
      {"itemId='link'", 404},
      {"itemId='fifo'", 404},
      {"itemId='folder'", 404},
      {"itemId='missing'", 404},
      {"itemId=12", 200},
      {"itemId=%2712%27", 200},
      // The first itemId is the one served.
      {"itemId='missing'&itemId='12'", 404},
      {"itemId='12'&itemId='../../etc/passwd'", 200},
  };
  for (const Case& c : cases) {
    const auto reply = RawHttpExchange(server_.port(), Get(std::string("/content.asp?") + c.query));
    ASSERT_TRUE(reply.answered) << c.query;
    EXPECT_EQ(reply.status, c.status) << c.query;
    // "root:" is how a line of /etc/passwd begins, so finding it would mean the file's text had
    // leaked into the refusal.
    if (c.status != 200) {
      EXPECT_EQ(reply.body.find("root:"), std::string::npos) << c.query;
    }
  }
}

// A symbolic link swapped in under an item's name while it is served: the
// server opens the name once, without following a link, so it serves the
// regular file or nothing, never what the link points to.
TEST_F(DevServerWeb, AnItemSwappedForALinkMeanwhileIsNeverFollowed) {
  // The target lies outside the content folder, and its text differs from the item's "public", so
  // a reply shows which of the two was read.
  const std::string secret = profile_.root() + "/secret";
  testsupport::WriteFile(secret, "root:secret");
  const std::string item = folder_ + "/swapped";
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    // Names starting with "." cannot be asked for.
    const std::string link = folder_ + "/.link";
    const std::string file = folder_ + "/.file";
    // Each entry is prepared under a dot name and then renamed over the item. rename replaces the
    // name atomically and moves the link itself, not its target, so after the first round the item
    // is always either the link or the file. It also frees the dot name for the next round.
    while (!stop) {
      symlink(secret.c_str(), link.c_str());
      rename(link.c_str(), item.c_str());
      testsupport::WriteFile(file, "public");
      rename(file.c_str(), item.c_str());
    }
  });
  int served = 0;
  int missing = 0;
  int other = 0;  // the link's target, or anything else
  // The loop only counts and asserts nothing: an early return would destroy `swapper` while it is
  // still joinable, which ends the process.
  for (int i = 0; i < 500; ++i) {
    const auto reply = RawHttpExchange(server_.port(), Get("/content.asp?itemId='swapped'"));
    if (reply.status == 200 && reply.body == "public") {
      ++served;
    } else if (reply.status == 404 && reply.body.find("secret") == std::string::npos) {
      ++missing;
    } else {
      ++other;
    }
  }
  stop = true;
  swapper.join();
  EXPECT_EQ(other, 0) << "answers that were neither the file nor a refusal";
  EXPECT_GT(served, 0) << "the regular file is served";
  EXPECT_GT(missing, 0) << "the link is refused";
}

// Started without --content-dir, the server still answers a well-formed name with 404, not with an
// error about its setup.
TEST(DevServerWebWithoutContent, EveryItemIsMissing) {
  DevServerProcess server;
  const auto reply = RawHttpExchange(server.port(), Get("/content.asp?itemId='12'"));
  ASSERT_TRUE(reply.answered);
  EXPECT_EQ(reply.status, 404);
}

TEST(DevServerCookiePage, ShowsTheCookiesItReceivedAndSetsLastAd) {
  DevServerProcess server;
  auto reply = RawHttpExchange(server.port(),
                               Get("/cookies.asp", "Cookie: Norvane=42; addon=std\r\n"));
  ASSERT_TRUE(reply.answered);
  EXPECT_EQ(reply.status, 200);
  // With no LastAd in the query the page sets 9.
  EXPECT_EQ(reply.body, "cookies received:\n  Norvane=42\n  addon=std\ncookie set: LastAd=9\n");
  EXPECT_EQ(HeaderOf(reply.headers, "Set-Cookie"), "LastAd=9; Path=/; Max-Age=31536000");

  reply = RawHttpExchange(server.port(), Get("/cookies.asp?LastAd=1234"));
  EXPECT_EQ(reply.body, "cookies received: none\ncookie set: LastAd=1234\n");
  // Decoded, the value is "1; evil=1", which would add an attribute to the Set-Cookie line, so the
  // page falls back to 9.
  reply = RawHttpExchange(server.port(), Get("/cookies.asp?LastAd=1;%20evil=1"));
  EXPECT_EQ(HeaderOf(reply.headers, "Set-Cookie"), "LastAd=9; Path=/; Max-Age=31536000");
  // Here the decoded CRLF would start a header line of its own; the fallback is again 9.
  reply = RawHttpExchange(server.port(), Get("/cookies.asp?LastAd=%0D%0ASet-Cookie:%20x=1"));
  EXPECT_EQ(HeaderOf(reply.headers, "Set-Cookie"), "LastAd=9; Path=/; Max-Age=31536000");
  // The first LastAd counts, decoded like every other query value.
  reply = RawHttpExchange(server.port(), Get("/cookies.asp?x=1&LastAd=%35%36&LastAd=7"));
  EXPECT_EQ(HeaderOf(reply.headers, "Set-Cookie"), "LastAd=56; Path=/; Max-Age=31536000");
}

// Only delays that end at once: the page's longer waits are for people.
TEST(DevServerSlowPage, TheBodyFollowsAfterTheFirstMsValueClampedAtZero) {
  DevServerProcess server;
  // `note` is the text expected in the access log, which shows the delay chosen without timing the
  // reply. In the last case "xms" must not be taken for "ms", and %32%30 decodes to 20.
  const struct Case {
    const char* query;
    const char* note;
  } cases[] = {
      {"ms=0", "body after 0 ms"},
      {"ms=-5", "body after 0 ms"},
      {"ms=abc", "body after 0 ms"},
      {"ms", "body after 0 ms"},
      {"x=1&ms=30", "body after 30 ms"},
      {"ms=20&ms=60000", "body after 20 ms"},
      {"xms=60000&ms=%32%30", "body after 20 ms"},
  };
  for (const Case& c : cases) {
    const auto reply = RawHttpExchange(server.port(), Get(std::string("/slow.asp?") + c.query));
    ASSERT_TRUE(reply.answered) << c.query;
    EXPECT_EQ(reply.status, 200) << c.query;
    EXPECT_EQ(reply.body, "done\n") << c.query;
    // The server logs the request before it answers.
    const std::string log = server.AccessLog();
    // The trailing space ends the logged target, so the query "ms" does not match an entry for
    // "ms=0".
    const std::size_t at = log.rfind(std::string("/slow.asp?") + c.query + " ");
    ASSERT_NE(at, std::string::npos) << log;
    // The entry is cut at its line end so that a note from another request cannot satisfy the
    // check.
    const std::string line = log.substr(at, log.find('\n', at) - at);
    EXPECT_NE(line.find(c.note), std::string::npos) << line;
  }
}

}  // namespace
