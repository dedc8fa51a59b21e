// velmo-devserver's product web site pages as a process: every page shows the
// query it received, raw and as decoded pairs, with all outside text escaped;
// other paths stay unknown.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/DevServerProcess.h"
#include "tests/support/RawHttpClient.h"

namespace {

using testsupport::GetRequest;
using testsupport::RawHttpExchange;
using testsupport::RawHttpReply;

// Drives one server process over raw HTTP and checks the HTML it sends back for a given request
// target. A test passes a target to Get(), which returns the parsed reply, and then searches the
// body for exact fragments, so a change to the page markup breaks these tests. The fixture is
// built anew for each test, so the access log a test reads covers only its own requests. The tests
// move from the set of known pages to the empty query, the splitting and decoding of pairs,
// escaping, and finally paths that must not match.
class DevServerPages : public ::testing::Test {
 protected:
  // The target is handed on as given, so the same helper serves origin form, absolute form and
  // queries with raw special characters.
  RawHttpReply Get(const std::string& target) {
    return RawHttpExchange(server_.port(), GetRequest(target, "www.norvane.example"));
  }

  testsupport::DevServerProcess server_;
};

TEST_F(DevServerPages, EveryPageShowsTheParametersItReceived) {
  const char* const paths[] = {
      "/page.asp",     "/order.asp", "/PurchaseThanks.asp", "/more_info.asp", "/BonusContents.asp",
      "/uninstall.asp", "/home.asp", "/help.asp",           "/gallery.asp",   "/daily.asp",
  };
  const std::string query = "page=faq&lang=9&addon=std";
  // Each path is copied into a std::string because the sums below would otherwise add character
  // pointers, which does not compile.
  for (const std::string path : paths) {
    // Through a proxy the library's requests arrive in absolute form.
    for (const std::string& target :
         {path + "?" + query, "http://www.norvane.example" + path + "?" + query}) {
      SCOPED_TRACE(target);
      const RawHttpReply reply = Get(target);
      ASSERT_TRUE(reply.answered);
      EXPECT_EQ(reply.status, 200);
      EXPECT_NE(reply.headers.find("Content-Type: text/html; charset=utf-8"), std::string::npos)
          << reply.headers;
      EXPECT_NE(reply.body.find("<p>path: " + path + "</p>\n"), std::string::npos) << reply.body;
      // The literals join into one search text, so the query, the count and the whole list must
      // follow each other with nothing in between.
      EXPECT_NE(reply.body.find("<p>query: page=faq&amp;lang=9&amp;addon=std</p>\n"
                                "<p>parameters: 3</p>\n"
                                "<ol>\n"
                                "<li>page = faq</li>\n"
                                "<li>lang = 9</li>\n"
                                "<li>addon = std</li>\n"
                                "</ol>\n"),
                std::string::npos)
          << reply.body;
    }
  }
  // The log keeps the "&" of the target as it came, unlike the page, where it becomes "&amp;".
  const std::string log = server_.AccessLog();
  EXPECT_NE(log.find("\"GET /order.asp?page=faq&lang=9&addon=std HTTP/1.1\" 200 "), std::string::npos)
      << log;
  EXPECT_NE(log.find("page Order: 3 parameters"), std::string::npos) << log;
}

TEST_F(DevServerPages, APageWithoutQueryIsWholeAndSaysSo) {
  const RawHttpReply reply = Get("/uninstall.asp");
  ASSERT_TRUE(reply.answered);
  EXPECT_EQ(reply.status, 200);
  // Comparing the whole body also catches stray output that a search would miss. The list element
  // stays even when it has no items.
  EXPECT_EQ(reply.body,
            "<!DOCTYPE html>\n"
            "<html lang=\"en\">\n"
            "<head><meta charset=\"utf-8\"><title>Uninstall</title></head>\n"
            "<body>\n"
            "<h1>Uninstall</h1>\n"
            "<p>path: /uninstall.asp</p>\n"
            "<p>query: (empty)</p>\n"
            "<p>parameters: none</p>\n"
            "<ol>\n"
            "</ol>\n"
            "</body>\n"
            "</html>\n");
}

// The library never escapes a value: pairs split at their first "=", and a
// name may come twice.
TEST_F(DevServerPages, PairsAreSplitAtTheFirstEqualsAndDecodedInOrder) {
  // In "flag&&=v&" the empty pieces give no item, a missing "=" gives an empty value, and an empty
  // name is kept. In "%41%2b+b%zz%4" the valid escapes become "A+", the bare plus a space, and the
  // malformed "%zz" and "%4" stay as they are.
  const struct Case {
    const char* query;
    const char* items;
  } cases[] = {
      {"x=a=b&x=c", "<li>x = a=b</li>\n<li>x = c</li>\n"},
      {"lang=9&lang=10", "<li>lang = 9</li>\n<li>lang = 10</li>\n"},
      {"&page=faq", "<li>page = faq</li>\n"},
      {"flag&&=v&", "<li>flag = </li>\n<li> = v</li>\n"},
      {"page=", "<li>page = </li>\n"},
      {"n%61me=%41%2b+b%zz%4", "<li>name = A+ b%zz%4</li>\n"},
      {"c=%00%0A%7F", "<li>c = \\x00\\x0A\\x7F</li>\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const RawHttpReply reply = Get(std::string("/page.asp?") + c.query);
    ASSERT_TRUE(reply.answered);
    EXPECT_EQ(reply.status, 200);
    // With the list tags around the items, an extra or missing item fails the match.
    EXPECT_NE(reply.body.find(std::string("<ol>\n") + c.items + "</ol>\n"), std::string::npos)
        << reply.body;
  }
}

TEST_F(DevServerPages, EveryShownTextIsEscaped) {
  // The query line is escaped without decoding, the items after decoding: "%26amp;" stays as it is
  // in the first, but decodes to "&amp;" and is shown as "&amp;amp;" in the second.
  const struct Case {
    const char* query;
    const char* shownQuery;
    const char* items;
  } cases[] = {
      {"page=%3Cscript%3Ealert(%22x%22)%3C/script%3E%26amp;&%3Cb%3E=%27",
       "page=%3Cscript%3Ealert(%22x%22)%3C/script%3E%26amp;&amp;%3Cb%3E=%27",
       "<li>page = &lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;&amp;amp;</li>\n"
       "<li>&lt;b&gt; = &#39;</li>\n"},
      // Raw bytes a browser would have encoded are shown escaped as well.
      {"page=<script>&a=\"'</p>",
       "page=&lt;script&gt;&amp;a=&quot;&#39;&lt;/p&gt;",
       "<li>page = &lt;script&gt;</li>\n<li>a = &quot;&#39;&lt;/p&gt;</li>\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const RawHttpReply reply = Get(std::string("/more_info.asp?") + c.query);
    ASSERT_TRUE(reply.answered);
    EXPECT_EQ(reply.status, 200);
    EXPECT_NE(reply.body.find(std::string("<p>query: ") + c.shownQuery + "</p>\n"), std::string::npos)
        << reply.body;
    EXPECT_NE(reply.body.find(std::string("<ol>\n") + c.items + "</ol>\n"), std::string::npos)
        << reply.body;
    // The page has no such elements of its own, so a hit could only come from the query. "<body>"
    // does not match "<b>".
    EXPECT_EQ(reply.body.find("<script"), std::string::npos) << reply.body;
    EXPECT_EQ(reply.body.find("<b>"), std::string::npos) << reply.body;
  }
}

TEST_F(DevServerPages, OtherPathsStayUnknown) {
  // Paths must match in full and in case; neither a query nor the absolute form makes a near miss
  // count as a page.
  const char* const targets[] = {
      "/",          "/Page.asp",          "/page.aspx?page=faq", "/pages.asp",
      "/order.asp/", "/order.asp/x?product=p1", "/page",         "http://www.norvane.example/help",
  };
  for (const char* target : targets) {
    const RawHttpReply reply = Get(target);
    ASSERT_TRUE(reply.answered) << target;
    EXPECT_EQ(reply.status, 404) << target;
    EXPECT_EQ(reply.body.find("parameters:"), std::string::npos) << target;
  }
}

}  // namespace
