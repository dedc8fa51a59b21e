// A fresh profile for the page tests through libvelmoweb: the real settings
// store holds language 9, add-on "std", channel 2 and user id 1234 (no
// "AffID"), the recording browser is the configured browser (unless a test
// says otherwise) and also the "xdg-open" first on PATH, and the web base
// address is a test one.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "nvutils/SettingsDatabase.h"
#include "tests/support/RecordingBrowser.h"
#include "tests/support/TempProfile.h"
#include "velmo/VelmoBrowser.h"
#include "velmo/VelmoWeb.h"

namespace pagetest {

inline constexpr const char* kBase = "http://www.example.test";

inline void SetNumber(const char* key, const char* name, uint32_t number) {
  nvutils::SettingValue value;
  value.kind = nvutils::ValueKind::Number;
  value.number = number;
  ASSERT_GE(nvutils::SettingsDatabase::Instance().Write(key, name, value), 0) << name;
}

inline void SetText(const char* key, const char* name, const std::string& text) {
  nvutils::SettingValue value;
  value.kind = nvutils::ValueKind::Text;
  value.bytes = text;
  ASSERT_GE(nvutils::SettingsDatabase::Instance().Write(key, name, value), 0) << name;
}

class PageFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VELMO_WEB_BASE", kBase, 1);
    // The provider would take a browser from $BROWSER when none is stored.
    const char* inherited = std::getenv("BROWSER");
    if (inherited != nullptr) savedBrowserVariable_ = inherited;
    unsetenv("BROWSER");
    browser.InstallAsDefaultHandler();
    SetNumber("global", "Language", 9);
    SetText("global", "AddonName", "std");
    SetNumber("global", "ChannelType", 2);
    if (configureBrowser) SetText("global", "WebBrowser", testsupport::RecordingBrowser::Program());
    ASSERT_EQ(VelmoBrowserSetUserId(1234), 0);
  }
  void TearDown() override {
    unsetenv("VELMO_WEB_BASE");
    if (!savedBrowserVariable_.empty()) setenv("BROWSER", savedBrowserVariable_.c_str(), 1);
  }

  // The one argument of the next browser start after `open`.
  template <typename Open>
  testsupport::LaunchRecord NextStart(Open open) {
    const std::size_t before = browser.Records().size();
    open();
    const auto records = browser.WaitForRecords(before + 1);
    if (records.size() != before + 1) {
      ADD_FAILURE() << "expected one more browser start, have " << records.size() - before;
      return {};
    }
    EXPECT_EQ(records.back().args.size(), 1u);
    return records.back();
  }

  bool configureBrowser = true;  // set before SetUp
  testsupport::TempProfile profile;
  testsupport::RecordingBrowser browser;
  CVelmoWeb web;

 private:
  std::string savedBrowserVariable_;
};

}  // namespace pagetest
