// CVelmoWeb's address operations against the in-memory provider: where a
// parameter goes and when it is left out, the default parameters, and the
// page, product and help addresses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <type_traits>

#include "tests/support/FakeProvider.h"
#include "velmo/VelmoWeb.h"

namespace {

constexpr const char* kBase = "http://www.example.test";

class UrlBuilding : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::Reset();
    setenv("VELMO_WEB_BASE", kBase, 1);
  }
  void TearDown() override { unsetenv("VELMO_WEB_BASE"); }

  CVelmoWeb web;
};

TEST_F(UrlBuilding, AddParameterPlacesOrSkips) {
  struct Case {
    const char* address;
    const char* value;  // for the name "page"
    const char* expected;
  };
  const Case cases[] = {
      {"", "faq", "?page=faq"},
      {"a.asp", "faq", "a.asp?page=faq"},
      {"a.asp?x=1", "faq", "a.asp?x=1&page=faq"},
      {"a.asp?", "faq", "a.asp?&page=faq"},
      // Present anywhere, also inside another value or after a "#": the first
      // value wins.
      {"a.asp?page=1", "faq", "a.asp?page=1"},
      {"a.asp?x=1&page=", "faq", "a.asp?x=1&page="},
      {"a.asp?x=y?page=1", "faq", "a.asp?x=y?page=1"},
      {"a.asp?x=1#&page=2", "faq", "a.asp?x=1#&page=2"},
      // Not the name: a longer name, another case, no "=", no separator.
      {"a.asp?xpage=1", "faq", "a.asp?xpage=1&page=faq"},
      {"a.asp?Page=1", "faq", "a.asp?Page=1&page=faq"},
      {"a.asp?page", "faq", "a.asp?page&page=faq"},
      {"page=1", "faq", "page=1?page=faq"},
      // Parameters always go at the very end, fragment or not.
      {"a.asp#top", "faq", "a.asp#top?page=faq"},
      {"a.asp?x=1#top", "faq", "a.asp?x=1#top&page=faq"},
      // Null and empty values write the name alone; values are not escaped.
      {"a.asp", nullptr, "a.asp?page="},
      {"a.asp", "", "a.asp?page="},
      {"a.asp", "x y&z=\"1\"#", "a.asp?page=x y&z=\"1\"#"},
  };
  for (const Case& c : cases) {
    std::string url = c.address;
    web.AddParameter(url, "page", c.value);
    EXPECT_EQ(url, c.expected) << "address '" << c.address << "'";
  }
}

// The value may be the address itself or a part of it: it is read as it was
// before anything was appended. A short address lives inside the string
// object and is overwritten in place; a long one lives on the heap, and the
// first append moves it.
TEST_F(UrlBuilding, AddParameterValueMayPointIntoTheAddress) {
  struct Case {
    const char* address;
    std::size_t valueOffset;  // where the value starts in the address
    const char* expected;
  };
  const Case cases[] = {
      {"http://h/p", 0, "http://h/p?ref=http://h/p"},
      {"http://h/p", 7, "http://h/p?ref=h/p"},
      {"http://www.example.test/content/a.asp", 0,
       "http://www.example.test/content/a.asp?ref=http://www.example.test/content/a.asp"},
      {"http://www.example.test/content/a.asp?x=1", 24,
       "http://www.example.test/content/a.asp?x=1&ref=content/a.asp?x=1"},
  };
  for (const Case& c : cases) {
    std::string url = c.address;
    url.shrink_to_fit();
    web.AddParameter(url, "ref", url.c_str() + c.valueOffset);
    EXPECT_EQ(url, c.expected) << "address '" << c.address << "'";
  }
}

TEST_F(UrlBuilding, AddParameterNumbersAreSigned32BitDecimal) {
  struct Case {
    uint32_t value;
    const char* expected;
  };
  const Case cases[] = {{0u, "?n=0"},
                        {1234u, "?n=1234"},
                        {2147483647u, "?n=2147483647"},
                        {2147483648u, "?n=-2147483648"},
                        {4294967295u, "?n=-1"}};
  for (const Case& c : cases) {
    std::string url;
    web.AddParameter(url, "n", c.value);
    EXPECT_EQ(url, c.expected) << c.value;
  }
}

TEST_F(UrlBuilding, DefaultParametersReadBothSettingsEveryTimeAndAddOnce) {
  std::string url = "http://h/a.asp";
  web.AddDefaultParameters(url);
  EXPECT_EQ(url, "http://h/a.asp?lang=9&addon=std");
  web.AddDefaultParameters(url);
  EXPECT_EQ(url, "http://h/a.asp?lang=9&addon=std");
  EXPECT_EQ(fake::CountCalls("GetCurrentLanguage"), 2u);
  EXPECT_EQ(fake::CountCalls("GetAddonName"), 2u);

  // A language present keeps its value; a 16-bit language is widened without
  // sign; an empty add-on name still writes "addon=".
  fake::State().language = 65535;
  fake::State().addonName = "";
  url = "http://h/a.asp?lang=3";
  web.AddDefaultParameters(url);
  EXPECT_EQ(url, "http://h/a.asp?lang=3&addon=");
  url = "http://h/a.asp";
  web.AddDefaultParameters(url);
  EXPECT_EQ(url, "http://h/a.asp?lang=65535&addon=");
}

TEST_F(UrlBuilding, BuildProductUrl) {
  struct Case {
    const char* page;
    const char* product;
    const char* expected;
  };
  const Case cases[] = {
      {"http://h/order.asp", nullptr, "http://h/order.asp"},
      {"http://h/order.asp", "", "http://h/order.asp?product="},
      {"http://h/order.asp", "p1", "http://h/order.asp?product=p1"},
      {"http://h/order.asp?x=1", "p1", "http://h/order.asp?x=1&product=p1"},
      {"http://h/order.asp?product=p0", "p1", "http://h/order.asp?product=p0"},
  };
  for (const Case& c : cases) {
    std::string url = "previous text";
    web.BuildProductUrl(c.page, c.product, url);
    EXPECT_EQ(url, c.expected) << c.page << " " << (c.product ? c.product : "(null)");
  }
  // The page address may be the caller's string itself.
  std::string url = "http://h/self.asp";
  web.BuildProductUrl(url.c_str(), "p1", url);
  EXPECT_EQ(url, "http://h/self.asp?product=p1");
}

TEST_F(UrlBuilding, PageUrl) {
  std::string url = "previous text";
  web.GetPageUrl("faq", url);
  EXPECT_EQ(url, std::string(kBase) + "/page.asp?page=faq&lang=9&addon=std");
  web.GetPageUrl(nullptr, url);
  EXPECT_EQ(url, std::string(kBase) + "/page.asp?page=&lang=9&addon=std");
  // The base address is read at each call.
  setenv("VELMO_WEB_BASE", "http://127.0.0.1:8080/", 1);
  web.GetPageUrl("a b", url);
  EXPECT_EQ(url, "http://127.0.0.1:8080/page.asp?page=a b&lang=9&addon=std");
}

TEST_F(UrlBuilding, HelpUrlKeepsTagsAndFallsBackToTheCallersText) {
  fake::State().links["Help"] = "http://h/help.asp?[CURR_LANG]&[USER_ID]";
  std::string url;
  web.GetHelpUrl("faq", url);
  EXPECT_EQ(url, "http://h/help.asp?[CURR_LANG]&[USER_ID]&page=faq&lang=9&addon=std");
  EXPECT_EQ(fake::CountCalls("GetBinaryValue"), 0u) << "no user id is read for the help link";

  // The page text may point into the string that receives the address.
  url = "faq";
  web.GetHelpUrl(url.c_str(), url);
  EXPECT_EQ(url, "http://h/help.asp?[CURR_LANG]&[USER_ID]&page=faq&lang=9&addon=std");

  // Without a help link the provider writes nothing: the caller's text stays.
  fake::State().links.clear();
  url = "http://previous/x.asp";
  web.GetHelpUrl(nullptr, url);
  EXPECT_EQ(url, "http://previous/x.asp?page=&lang=9&addon=std");
}

TEST_F(UrlBuilding, InstancesAreInterchangeable) {
  CVelmoWeb copy(web);
  CVelmoWeb assigned;
  assigned = copy;
  std::string a, b;
  web.GetPageUrl("faq", a);
  assigned.GetPageUrl("faq", b);
  EXPECT_EQ(a, b);
  // The class carries its virtual table reference and nothing else.
  static_assert(sizeof(CVelmoWeb) == sizeof(void*), "no data members");
  static_assert(std::has_virtual_destructor<CVelmoWeb>::value, "virtual destructor");
}

}  // namespace
