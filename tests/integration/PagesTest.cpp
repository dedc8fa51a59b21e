// Every page operation through libvelmoweb with the real settings store and
// links: the exact address the browser process receives.
#include <functional>
#include <string>

#include "tests/integration/PageFixture.h"

namespace {

using pagetest::kBase;

class Pages : public pagetest::PageFixture {};

TEST_F(Pages, EachPageOpensItsAddress) {
  // The fixture stores no version, and both the uninstall and the gallery addresses print one.
  // Without this line they would carry version=0, as the uninstall address in the next test does.
  pagetest::SetNumber("global", "Version", 5);
  const std::string base = kBase;
  struct Case {
    const char* what;
    std::function<void(CVelmoWeb&)> open;
    std::string expected;
  };
  // A null argument drops its whole parameter, so the bonus address starts at "lang=9". The two
  // kinds of address differ on a missing "AffID": the built pages leave it out, the default home
  // link says aff_id=0.
  const Case cases[] = {
      // Language 9, add-on "std", user id 1234, channel 2, no "AffID".
      {"page faq", [](CVelmoWeb& w) { w.GoToPage("faq"); },
       base + "/page.asp?page=faq&lang=9&addon=std"},
      {"purchases p1", [](CVelmoWeb& w) { w.GoToPurchases("p1"); },
       base + "/order.asp?product=p1&channel=2&lang=9&addon=std"},
      {"more info p1 top", [](CVelmoWeb& w) { w.GoToMoreInfo("p1", "top"); },
       base + "/more_info.asp?product=p1&lang=9&addon=std#top"},
      {"bonus contents, null product", [](CVelmoWeb& w) { w.GoToBonusContents(nullptr); },
       base + "/BonusContents.asp?lang=9&addon=std"},
      {"uninstall, version 5", [](CVelmoWeb& w) { w.GoToUninstall(); },
       base + "/uninstall.asp?version=5&lang=9&addon=std&pn=1234"},
      {"purchase thanks", [](CVelmoWeb& w) { w.GoToPurchaseThanks(nullptr); },
       base + "/PurchaseThanks.asp?channel=2&lang=9&addon=std"},
      // The provider's default links, their tags replaced from the store.
      {"home", [](CVelmoWeb& w) { w.GoHome(); },
       base + "/home.asp?lang=9&aff_id=0&channel=2&addon=std"},
      {"help", [](CVelmoWeb& w) { w.GoToHelp("faq"); }, base + "/help.asp?page=faq&lang=9&addon=std"},
      {"gallery", [](CVelmoWeb& w) { w.GoToGallery(CONTENT_IMAGES, "spring", nullptr); },
       base + "/gallery.asp?lang=9&version=5&setup_id=0&typeId=2&colName=spring&addon=std&pn=1234"},
      {"daily", [](CVelmoWeb& w) { w.GoToDaily(); },
       base + "/daily.asp?lang=9&channel=2&addon=std&pn=1234"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const testsupport::LaunchRecord start = NextStart([&] { c.open(web); });
    EXPECT_EQ(start.program, testsupport::RecordingBrowser::Program());
    // NextStart returns an empty record when no single new start was seen, so the size must be
    // certain before args[0] is read.
    ASSERT_EQ(start.args.size(), 1u);
    EXPECT_EQ(start.args[0], c.expected);
  }
}

TEST_F(Pages, StoredLinksAndAffiliateId) {
  // A tag is replaced by a whole name=value pair: [USER_ID] becomes "pn=1234", and "x=[AFF_ID]"
  // becomes "x=aff_id=-1". This link has no language tag, and "lang=9" is added at its end.
  pagetest::SetText("Links", "Home", "http://links.example.test/start?[USER_ID]&[ADDON]&x=[AFF_ID]");
  // The largest 32-bit value is printed as a signed number, hence -1 in the addresses below.
  pagetest::SetNumber("profile", "AffID", 4294967295u);
  EXPECT_EQ(NextStart([&] { web.GoHome(); }).args.at(0),
            "http://links.example.test/start?pn=1234&addon=std&x=aff_id=-1&lang=9");
  EXPECT_EQ(NextStart([&] { web.GoToPurchases("p1"); }).args.at(0),
            std::string(kBase) + "/order.asp?product=p1&aff_id=-1&channel=2&lang=9&addon=std");
  // No user id assigned yet: "pn" is 0.
  ASSERT_EQ(VelmoBrowserSetUserId(0), 0);
  // The version is 0 because this test stores none.
  EXPECT_EQ(NextStart([&] { web.GoToUninstall(); }).args.at(0),
            std::string(kBase) + "/uninstall.asp?version=0&lang=9&addon=std&pn=0");
}

}  // namespace
