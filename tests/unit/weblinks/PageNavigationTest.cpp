// CVelmoWeb's page operations against the in-memory provider and the shell
// fake: the address each page hands to the shell, the program and show
// command it passes, the reads it makes, and the addresses it refuses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/FakeProvider.h"
#include "platform/shell/ShellLauncherFake.h"
#include "velmo/VelmoWeb.h"

namespace {

constexpr const char* kBase = "http://www.example.test";
constexpr const char* kBrowser = "/opt/browser/bin/browser";

class PageNavigation : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VELMO_WEB_BASE", kBase, 1);
    ResetProvider();
  }
  void TearDown() override {
    unsetenv("VELMO_WEB_BASE");
    fake::ResetShell();
  }

  // Language 9, add-on "std", channel 2 (the fake's defaults), user id 1234,
  // a browser configured.
  void ResetProvider() {
    fake::Reset();
    fake::State().browser = kBrowser;
    ASSERT_EQ(VelmoBrowserSetUserId(1234), 0);
    fake::State().calls.clear();
  }

  // Runs `open` and returns the address of the one opening it made.
  std::string Opened(const std::function<void(CVelmoWeb&)>& open) {
    const std::size_t before = fake::ShellOpenings().size();
    open(web);
    const std::vector<fake::ShellOpening> openings = fake::ShellOpenings();
    if (openings.size() != before + 1) {
      ADD_FAILURE() << "expected one more opening, have " << openings.size() - before;
      return "";
    }
    last = openings.back();
    return last.address;
  }

  CVelmoWeb web;
  fake::ShellOpening last;
};

TEST_F(PageNavigation, EachPageOpensItsAddress) {
  const std::string base = kBase;
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::function<void(CVelmoWeb&)> open;
    std::string expected;
    int32_t show;
  };
  auto& state = fake::State();
  const Case cases[] = {
      {"tags that already made lang, addon and pn get no second copy",
       [&] { state.links["Home"] = "http://h/home.asp?[CURR_LANG]&[ADDON]&[USER_ID]"; },
       [](CVelmoWeb& w) { w.GoHome(); }, "http://h/home.asp?lang=9&addon=std&pn=1234", 1},
      {"home without a link still opens the default parameters", [] {},
       [](CVelmoWeb& w) { w.GoHome(); }, "?lang=9&addon=std", 1},
      {"help keeps its tags",
       [&] { state.links["Help"] = "http://h/help.asp?[CHANNEL]"; },
       [](CVelmoWeb& w) { w.GoToHelp("faq"); },
       "http://h/help.asp?[CHANNEL]&page=faq&lang=9&addon=std", 1},
      {"page", [] {}, [](CVelmoWeb& w) { w.GoToPage("faq"); },
       base + "/page.asp?page=faq&lang=9&addon=std", 1},
      {"gallery of type 0 without names",
       [&] { state.links["OnlineGallery"] = "http://h/gallery.asp?[CURR_LANG]"; },
       [](CVelmoWeb& w) { w.GoToGallery(CONTENT_ANY, nullptr, nullptr); },
       "http://h/gallery.asp?lang=9&addon=std&pn=1234", 1},
      {"gallery with type and names",
       [&] { state.links["OnlineGallery"] = "http://h/gallery.asp"; },
       [](CVelmoWeb& w) { w.GoToGallery(CONTENT_ANIMATIONS, "c", ""); },
       "http://h/gallery.asp?typeId=3&colName=c&catName=&lang=9&addon=std&pn=1234", 1},
      {"daily", [&] { state.links["DailyGallery"] = "http://h/daily.asp?[USER_ID]&[CHANNEL]"; },
       [](CVelmoWeb& w) { w.GoToDaily(); }, "http://h/daily.asp?pn=1234&channel=2&lang=9&addon=std",
       1},
      {"purchases without AffID", [] {}, [](CVelmoWeb& w) { w.GoToPurchases("p1"); },
       base + "/order.asp?product=p1&channel=2&lang=9&addon=std", 1},
      {"purchases with AffID 0", [&] { state.numbers["profile/AffID"] = 0; },
       [](CVelmoWeb& w) { w.GoToPurchases(nullptr); },
       base + "/order.asp?aff_id=0&channel=2&lang=9&addon=std", 1},
      {"purchase thanks", [&] { state.numbers["profile/AffID"] = 77; },
       [](CVelmoWeb& w) { w.GoToPurchaseThanks("p1"); },
       base + "/PurchaseThanks.asp?product=p1&channel=2&lang=9&addon=std", 1},
      {"more info with an empty anchor", [] {}, [](CVelmoWeb& w) { w.GoToMoreInfo("p1", ""); },
       base + "/more_info.asp?product=p1&lang=9&addon=std#", 1},
      {"bonus contents", [] {}, [](CVelmoWeb& w) { w.GoToBonusContents(""); },
       base + "/BonusContents.asp?product=&lang=9&addon=std", 1},
      {"uninstall without Version", [] {}, [](CVelmoWeb& w) { w.GoToUninstall(); },
       base + "/uninstall.asp?version=0&lang=9&addon=std&pn=1234", 4},
      {"uninstall with Version", [&] { state.numbers["global/Version"] = 4294967295u; },
       [](CVelmoWeb& w) { w.GoToUninstall(); },
       base + "/uninstall.asp?version=-1&lang=9&addon=std&pn=1234", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetProvider();
    c.arrange();
    EXPECT_EQ(Opened(c.open), c.expected);
    EXPECT_FALSE(last.defaultHandler);
    EXPECT_EQ(last.program, kBrowser);
    EXPECT_EQ(last.showCommand, c.show);
  }
}

TEST_F(PageNavigation, OpenNvUrlAddsUserIdAndAnchorOnlyWhenAsked) {
  EXPECT_EQ(Opened([](CVelmoWeb& w) { w.OpenNvURL("http://h/a.asp", 0, nullptr, 1); }),
            "http://h/a.asp?lang=9&addon=std");
  EXPECT_EQ(fake::CountCalls("GetBinaryValue"), 0u) << "no user id read without the flag";

  fake::State().calls.clear();
  EXPECT_EQ(Opened([](CVelmoWeb& w) { w.OpenNvURL("http://h/a.asp#x", 7, "top", 1); }),
            "http://h/a.asp#x?lang=9&addon=std&pn=1234#top");
  EXPECT_EQ(fake::CountCalls("GetBinaryValue NVBR2"), 1u);

  fake::Reset();  // no user id stored
  fake::State().browser = kBrowser;
  EXPECT_EQ(Opened([](CVelmoWeb& w) { w.OpenNvURL("http://h/a.asp?pn=5", 1, nullptr, 1); }),
            "http://h/a.asp?pn=5&lang=9&addon=std");
  EXPECT_EQ(Opened([](CVelmoWeb& w) { w.OpenNvURL("http://h/a.asp", 1, nullptr, 1); }),
            "http://h/a.asp?lang=9&addon=std&pn=0");

  // The caller's text is not changed.
  const std::string caller = "http://h/b.asp";
  Opened([&](CVelmoWeb& w) { w.OpenNvURL(caller.c_str(), 1, "a", 1); });
  EXPECT_EQ(caller, "http://h/b.asp");
}

TEST_F(PageNavigation, WithoutABrowserTheDefaultHandlerOpensTheAddress) {
  struct Case {
    const char* what;
    bool configured;
    const char* program;
  };
  const Case cases[] = {{"read fails", false, ""}, {"empty setting", true, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake::State().browser.reset();
    if (c.configured) fake::State().browser = c.program;
    EXPECT_EQ(Opened([](CVelmoWeb& w) { w.OpenURL("http://h/a b.asp", 4); }), "http://h/a b.asp");
    EXPECT_TRUE(last.defaultHandler);
    EXPECT_EQ(last.showCommand, 4);
  }
}

// The refusal is the page operations' own, by the characters the platform's
// shell names: "-" on Linux, "-" and "/" on Windows.
TEST_F(PageNavigation, AddressesThatReadAsASwitchReachNoShell) {
  struct Case {
    const char* switches;
    const char* address;
    bool refused;
  };
  const Case cases[] = {
      {"-", "-", true},
      {"-", "--new-window", true},
      {"-", "-url=http://h/", true},
      {"-", "/c calc", false},
      {"-", " -leading space", false},
      {"-", "http://h/-a", false},
      {"-", "", false},
      {"-/", "-x", true},
      {"-/", "/c calc", true},
      {"-/", "http://h/a", false},
  };
  for (const Case& c : cases) {
    for (const bool withBrowser : {true, false}) {
      SCOPED_TRACE(std::string(c.switches) + " " + c.address +
                   (withBrowser ? " browser" : " handler"));
      fake::ResetShell();
      fake::SetShellSwitchCharacters(c.switches);
      if (withBrowser) {
        fake::State().browser = kBrowser;
      } else {
        fake::State().browser.reset();
      }
      web.OpenURL(c.address, 1);
      const std::vector<fake::ShellOpening> openings = fake::ShellOpenings();
      if (c.refused) {
        EXPECT_TRUE(openings.empty());
      } else {
        ASSERT_EQ(openings.size(), 1u);
        EXPECT_EQ(openings[0].address, c.address);
        EXPECT_EQ(openings[0].defaultHandler, !withBrowser);
      }
    }
  }
}

}  // namespace
