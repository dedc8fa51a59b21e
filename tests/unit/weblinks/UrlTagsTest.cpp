// CVelmoWeb::ReplaceURLTags against the in-memory provider, which logs every
// call: which tags are replaced, where, with what, and which settings are read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/FakeProvider.h"
#include "velmo/VelmoWeb.h"

namespace {

class UrlTags : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::Reset();
    ASSERT_EQ(VelmoBrowserSetUserId(1234), 0);
    fake::State().numbers["profile/AffID"] = 77;
    fake::State().numbers["global/Version"] = 5;
    fake::State().numbers["global/SetupID"] = 11;
    fake::State().calls.clear();
  }

  // Replaces the tags in `address`; the provider calls it made are in calls().
  std::string Replaced(const std::string& address) {
    fake::State().calls.clear();
    std::string url = address;
    EXPECT_EQ(web.ReplaceURLTags(url), 0);
    return url;
  }
  static const std::vector<std::string>& calls() { return fake::State().calls; }

  CVelmoWeb web;
};

TEST_F(UrlTags, EachTagBecomesItsPair) {
  struct Case {
    const char* address;
    const char* expected;
    std::vector<std::string> reads;  // the provider calls, in order
  };
  const Case cases[] = {
      {"http://h/a?[CURR_LANG]&[AFF_ID]&[USER_ID]&[VER_ID]&[SETUP_ID]&[ADDON]&[CHANNEL]",
       "http://h/a?lang=9&aff_id=77&pn=1234&version=5&setup_id=11&addon=std&channel=2",
       {"GetCurrentLanguage (null)", "GetProfileLongValue AffID", "GetBinaryValue NVBR2",
        "GetGlobalLongValue Version", "GetGlobalLongValue SetupID", "GetAddonName (null)",
        "GetChannelType (null)"}},
      // Tested in a fixed order, not in the order they appear.
      {"http://h/a?[CHANNEL]&[CURR_LANG]", "http://h/a?channel=2&lang=9",
       {"GetCurrentLanguage (null)", "GetChannelType (null)"}},
      // Only the setting of a tag that is there is read.
      {"http://h/a?x=1&[SETUP_ID]", "http://h/a?x=1&setup_id=11", {"GetGlobalLongValue SetupID"}},
      // Every occurrence, with one read.
      {"http://h/a?[CHANNEL]&b=[CHANNEL]#[CHANNEL]", "http://h/a?channel=2&b=channel=2#channel=2",
       {"GetChannelType (null)"}},
      // A first occurrence at position 0 leaves the tag everywhere, unread.
      {"[CHANNEL]?a=[CHANNEL]", "[CHANNEL]?a=[CHANNEL]", {}},
      {"[CHANNEL]?a=[CURR_LANG]", "[CHANNEL]?a=lang=9", {"GetCurrentLanguage (null)"}},
      // Not tags: another case, cut short, empty.
      {"http://h/a?[curr_lang]&[CURR_LANG&CHANNEL]", "http://h/a?[curr_lang]&[CURR_LANG&CHANNEL]", {}},
      {"http://h/a?x=1", "http://h/a?x=1", {}},
      {"", "", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Replaced(c.address), c.expected) << c.address;
    EXPECT_EQ(calls(), c.reads) << c.address;
  }
}

TEST_F(UrlTags, FailedReadsGiveZero) {
  fake::Reset();  // no user id, no AffID, Version or SetupID stored
  EXPECT_EQ(Replaced("x?[USER_ID]&[AFF_ID]&[VER_ID]&[SETUP_ID]"), "x?pn=0&aff_id=0&version=0&setup_id=0");
  ASSERT_EQ(VelmoBrowserSetUserId(0), 0);  // stored, but none assigned yet
  EXPECT_EQ(Replaced("x?[USER_ID]"), "x?pn=0");
  fake::State().binary["Network/NVBR2"] = {1, 2, 3};  // damaged record
  EXPECT_EQ(Replaced("x?[USER_ID]"), "x?pn=0");
}

TEST_F(UrlTags, NumbersAreSigned32BitDecimal) {
  fake::State().numbers["profile/AffID"] = 4294967295u;
  fake::State().channel = 2147483648u;
  fake::State().language = 65535;  // 16 bits, widened without sign
  EXPECT_EQ(Replaced("x?[AFF_ID]&[CHANNEL]&[CURR_LANG]"), "x?aff_id=-1&channel=-2147483648&lang=65535");
}

TEST_F(UrlTags, ReplacementTextIsNotSearchedAgainButLaterTagsInItAre) {
  struct Case {
    const char* addon;
    const char* address;
    const char* expected;
  };
  const Case cases[] = {
      // A later tag inside the add-on name is replaced in its turn.
      {"a[CHANNEL]", "x?[ADDON]", "x?addon=achannel=2"},
      // An earlier one is not: its turn has passed.
      {"a[CURR_LANG]", "x?[ADDON]", "x?addon=a[CURR_LANG]"},
      // The tag itself inside its replacement stays, once.
      {"[ADDON]", "x?[ADDON]&[ADDON]", "x?addon=[ADDON]&addon=[ADDON]"},
      // Written unchanged, no escaping.
      {"a b&c=d", "x?[ADDON]", "x?addon=a b&c=d"},
  };
  for (const Case& c : cases) {
    fake::State().addonName = c.addon;
    EXPECT_EQ(Replaced(c.address), c.expected) << c.addon;
  }
}

}  // namespace
