// The contract of the settings store (nvutils: CVelmoReg, CVelmoCustom and
// SettingsDatabase), held by whichever backend the program links (SQLite on
// Linux, the registry on Windows): no store until the first write, values of
// each kind by key and name, the scopes of the null key, the provider's
// defaults, failures told apart, updates and the listing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nvutils/SettingsDatabase.h"
#include "provider/VelmoCustom.h"
#include "provider/VelmoReg.h"
#include "tests/contract/ContractPlatform.h"
#include "tests/support/Environment.h"
#include "tests/support/SettingValues.h"

namespace {

using nvutils::SettingValue;
using nvutils::ValueKind;
using testsupport::BinaryValue;
using testsupport::NumberValue;
using testsupport::TextValue;

// An 8-byte identity record: a value and a checksum, as the library stores
// them under Network.
const std::string kRecord("\xd2\x04\x00\x00\x9a\x7f\x01\xff", 8);

class SettingsStoreContract : public ::testing::Test {
 protected:
  // The provider would take a browser from $BROWSER on Linux.
  void SetUp() override { testsupport::UnsetEnvironment("BROWSER"); }
  void TearDown() override { testsupport::UnsetEnvironment("VELMO_WEB_BASE"); }

  contract::FreshSettingsStore store;
  CVelmoReg* reg = VELMOREG();
  nvutils::SettingsDatabase& db = nvutils::SettingsDatabase::Instance();
};

TEST_F(SettingsStoreContract, NoStoreUntilTheFirstWrite) {
  uint32_t value = 5;
  EXPECT_EQ(reg->GetGlobalLongValue(nullptr, "Version", &value, 0), nvutils::kNoStore);
  EXPECT_EQ(value, 0u) << "the default on failure";
  unsigned char* data = nullptr;
  uint32_t size = 0;
  EXPECT_EQ(reg->GetBinaryValue("Network", "NVBR2", &data, &size, 1, nullptr), nvutils::kNoStore);
  EXPECT_EQ(data, nullptr);
  std::vector<nvutils::SettingEntry> entries;
  std::size_t skipped = 0;
  EXPECT_EQ(db.List(&entries, &skipped), nvutils::kNoStore);
  EXPECT_FALSE(contract::SettingsStoreExists()) << "a read must not create the store";

  ASSERT_GE(reg->SetProfileLongValue(nullptr, "AffID", 7), 0);
  EXPECT_TRUE(contract::SettingsStoreExists());
  EXPECT_EQ(reg->GetGlobalLongValue(nullptr, "Version", &value, 3), nvutils::kNotFound);
  EXPECT_EQ(value, 3u);
}

// Every kind reads back as it was written, byte for byte.
TEST_F(SettingsStoreContract, EachKindReadsBackAsWritten) {
  struct Case {
    const char* key;
    const char* name;
    SettingValue value;
  };
  const Case cases[] = {
      {"Network", "NVBR2", BinaryValue(kRecord)},
      {"Bulk", "Every byte", BinaryValue(std::string("\0\x01\x7f\x80\xff\0", 6))},
      {"Bulk", "Empty", BinaryValue("")},
      {"profile", "AffID", NumberValue(0xFFFFFFFFu)},
      {"global", "Version", NumberValue(0)},
      {"global", "SetupID", NumberValue(0x01020304u)},
      {"global", "AddonName", TextValue("std")},
      {"Links", "Home", TextValue("http://links.example/a b?[USER_ID]&x=\"1\"")},
      {"global", "Blank", TextValue("")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "/" + c.name);
    ASSERT_EQ(db.Write(c.key, c.name, c.value), nvutils::kOk);
    SettingValue read;
    ASSERT_EQ(db.Read(c.key, c.name, &read), nvutils::kOk);
    EXPECT_EQ(read.kind, c.value.kind);
    EXPECT_EQ(read.bytes, c.value.bytes);
    EXPECT_EQ(read.number, c.value.number);
  }
}

// The identity records as the library stores them: 8 bytes under Network,
// handed out in a buffer of the global operator new; a rewrite replaces them.
TEST_F(SettingsStoreContract, IdentityRecordsRoundTrip) {
  for (const std::string& record : {kRecord, std::string(8, '\0'), std::string(8, '\xff')}) {
    std::string written = record;
    ASSERT_GE(reg->SetBinaryValue("Network", "NVBR2", reinterpret_cast<unsigned char*>(&written[0]),
                                  8, nullptr),
              0);
    unsigned char* data = nullptr;
    uint32_t size = 0;
    ASSERT_GE(reg->GetBinaryValue("Network", "NVBR2", &data, &size, 1, nullptr), 0);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), record);
    ::operator delete(data);
  }
}

TEST_F(SettingsStoreContract, TheNullKeySelectsProfileOrGlobal) {
  ASSERT_GE(reg->SetProfileLongValue(nullptr, "AffID", 77), 0);
  ASSERT_EQ(db.Write(nvutils::kGlobalKey, "Version", NumberValue(5)), nvutils::kOk);
  SettingValue read;
  ASSERT_EQ(db.Read(nvutils::kProfileKey, "AffID", &read), nvutils::kOk);
  EXPECT_EQ(read.number, 77u);

  uint32_t value = 0;
  EXPECT_GE(reg->GetProfileLongValue(nullptr, "AffID", &value, 0), 0);
  EXPECT_EQ(value, 77u);
  EXPECT_GE(reg->GetGlobalLongValue(nullptr, "Version", &value, 0), 0);
  EXPECT_EQ(value, 5u);
  EXPECT_EQ(reg->GetGlobalLongValue(nullptr, "AffID", &value, 0), nvutils::kNotFound)
      << "the scopes are separate";
  EXPECT_EQ(reg->GetProfileLongValue(nullptr, "Version", &value, 0), nvutils::kNotFound);
  unsigned char byte = 9;
  ASSERT_GE(reg->SetBinaryValue(nullptr, "Blob", &byte, 1, nullptr), 0);
  ASSERT_EQ(db.Read(nvutils::kProfileKey, "Blob", &read), nvutils::kOk);
  EXPECT_EQ(read.bytes, "\x09");
}

TEST_F(SettingsStoreContract, ProviderDefaultsAndStoredValues) {
  testsupport::SetEnvironment("VELMO_WEB_BASE", "http://base.example");
  CVelmoCustom links;
  std::string link;
  EXPECT_GE(links.GetDownloadContentLink(link), 0) << "no store at all";
  EXPECT_EQ(link, "http://base.example/content.asp");
  EXPECT_EQ(reg->GetCurrentLanguage(0), 9);
  EXPECT_EQ(reg->GetChannelType(), 0u);
  EXPECT_EQ(reg->GetAddonName(), "");
  std::string program;
  EXPECT_LT(reg->GetDefaultWebBrowser(program), 0) << "the default handler stands for it";
  EXPECT_EQ(program, "");

  ASSERT_EQ(db.Write("global", "Language", NumberValue(1031)), nvutils::kOk);
  ASSERT_EQ(db.Write("global", "ChannelType", NumberValue(2)), nvutils::kOk);
  ASSERT_EQ(db.Write("global", "AddonName", TextValue("std")), nvutils::kOk);
  ASSERT_EQ(db.Write("global", "WebBrowser", TextValue("/opt/Browser Folder/browser")), nvutils::kOk);
  ASSERT_EQ(db.Write("Links", "Home", TextValue("http://links.example/home?[USER_ID]")), nvutils::kOk);
  EXPECT_EQ(reg->GetCurrentLanguage(0), 1031);
  EXPECT_EQ(reg->GetChannelType(), 2u);
  EXPECT_EQ(reg->GetAddonName(), "std");
  EXPECT_GE(reg->GetDefaultWebBrowser(program), 0);
  EXPECT_EQ(program, "/opt/Browser Folder/browser");
  EXPECT_GE(links.GetHomeLink(link), 0);
  EXPECT_EQ(link, "http://links.example/home?[USER_ID]");
  EXPECT_GE(links.GetHelpLink(link), 0) << "not stored: the default";
  EXPECT_EQ(link, "http://base.example/help.asp");
}

// A caller keeps what it cannot read now, and repairs only what is not there
// or damaged: the store tells the cases apart.
TEST_F(SettingsStoreContract, FailuresAreToldApart) {
  unsigned char* data = nullptr;
  uint32_t size = 3;
  ASSERT_GE(reg->SetProfileLongValue("Network", "Number", 5), 0);
  EXPECT_EQ(reg->GetBinaryValue("Network", "NVBR2", &data, &size, 1, nullptr), nvutils::kNotFound);
  EXPECT_EQ(reg->GetBinaryValue("Network", "Number", &data, &size, 1, nullptr),
            nvutils::kWrongKind);
  EXPECT_EQ(data, nullptr) << "no buffer for a failed read";
  EXPECT_EQ(size, 3u);
  uint32_t value = 1;
  ASSERT_EQ(db.Write("Network", "Text", TextValue("5")), nvutils::kOk);
  EXPECT_EQ(reg->GetProfileLongValue("Network", "Text", &value, 7), nvutils::kWrongKind);
  EXPECT_EQ(value, 7u) << "the default on failure";
}

TEST_F(SettingsStoreContract, AnUpdateWritesAndEnds) {
  ASSERT_GE(reg->SetProfileLongValue(nullptr, "AffID", 1), 0);
  unsigned char record[8] = {1};
  ASSERT_GE(reg->BeginUpdate(), 0);
  EXPECT_GE(reg->SetBinaryValue("Network", "NVBR2", record, 8, nullptr), 0);
  EXPECT_GE(reg->EndUpdate(), 0);
  EXPECT_LT(reg->EndUpdate(), 0) << "no update is open";
  unsigned char* data = nullptr;
  uint32_t size = 0;
  ASSERT_GE(reg->GetBinaryValue("Network", "NVBR2", &data, &size, 1, nullptr), 0);
  EXPECT_EQ(size, 8u);
  ::operator delete(data);
}

// The listing holds every value of the three kinds, by key and name.
TEST_F(SettingsStoreContract, ListingByKeyAndName) {
  ASSERT_EQ(db.Write("global", "Version", NumberValue(5)), nvutils::kOk);
  ASSERT_EQ(db.Write("Network", "NVBR2", BinaryValue(kRecord)), nvutils::kOk);
  ASSERT_EQ(db.Write("Links", "Home", TextValue("http://h/")), nvutils::kOk);
  ASSERT_EQ(db.Write("global", "AddonName", TextValue("std")), nvutils::kOk);
  // A value longer than the buffers sized for the others.
  ASSERT_EQ(db.Write("Links", "Long", TextValue(std::string(5000, 'l'))), nvutils::kOk);

  std::vector<nvutils::SettingEntry> entries;
  std::size_t skipped = 7;
  ASSERT_EQ(db.List(&entries, &skipped), nvutils::kOk);
  EXPECT_EQ(skipped, 0u);
  std::vector<std::string> listed;
  for (const auto& entry : entries) listed.push_back(entry.key + "/" + entry.name);
  EXPECT_EQ(listed, (std::vector<std::string>{"Links/Home", "Links/Long", "Network/NVBR2",
                                              "global/AddonName", "global/Version"}));
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[1].value.bytes, std::string(5000, 'l'));
  EXPECT_EQ(entries[2].value.kind, ValueKind::Binary);
  EXPECT_EQ(entries[2].value.bytes, kRecord);
  EXPECT_EQ(entries[4].value.kind, ValueKind::Number);
  EXPECT_EQ(entries[4].value.number, 5u);
}

}  // namespace
