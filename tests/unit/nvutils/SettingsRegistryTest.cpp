// What the settings store on the Windows registry does beyond the store's
// contract (tests/contract/SettingsStoreContract.cpp), run under Wine: each
// kind as its registry type under HKEY_CURRENT_USER\Software\Norvane, the
// keys of the null key's scopes, and values written with RegSetValueExA as
// another program (or a user in regedit) would: of another type, or as an
// installer writes them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "exchange/Checksum.h"
#include "exchange/LittleEndian.h"
#include "nvutils/SettingsDatabase.h"
#include "provider/VelmoCustom.h"
#include "provider/VelmoReg.h"
#include "tests/support/SettingValues.h"
#include "tests/support/windows/RegistryStore.h"

namespace {

using nvutils::SettingValue;
using nvutils::ValueKind;
using testsupport::BinaryValue;
using testsupport::NumberValue;
using testsupport::TextValue;
using testsupport::FreshRegistryStore;
using testsupport::RawValue;
using testsupport::SetRawValue;

// The identity record of `value`: the value and the checksum of its 4 bytes,
// both little-endian.
std::string SealedRecord(uint32_t value) {
  std::string record = velmo::LittleEndianBytes(value);
  uint32_t checksum = 0;
  velmo::ComputeChecksum(record.data(), 4, &checksum);
  return record + velmo::LittleEndianBytes(checksum);
}

std::string Dword(uint32_t number) { return std::string(reinterpret_cast<const char*>(&number), 4); }

// Every kind is stored as its registry type, byte for byte, and reads back
// as it was written.
TEST(SettingsRegistry, EachKindIsStoredAsItsRegistryType) {
  FreshRegistryStore store;
  struct Case {
    const char* key;
    const char* name;
    SettingValue value;
    DWORD type;
    std::string stored;
  };
  const Case cases[] = {
      {"Network", "NVBR2", BinaryValue(SealedRecord(1234)), REG_BINARY, SealedRecord(1234)},
      {"Network", "NVBR1", BinaryValue(SealedRecord(0)), REG_BINARY, SealedRecord(0)},
      {"Bulk", "Every byte", BinaryValue(std::string("\0\x01\x7f\x80\xff\0", 6)), REG_BINARY,
       std::string("\0\x01\x7f\x80\xff\0", 6)},
      {"Bulk", "Empty", BinaryValue(""), REG_BINARY, ""},
      {"profile", "AffID", NumberValue(0xFFFFFFFFu), REG_DWORD, Dword(0xFFFFFFFFu)},
      {"global", "Version", NumberValue(0), REG_DWORD, Dword(0)},
      {"global", "SetupID", NumberValue(0x01020304u), REG_DWORD, std::string("\x04\x03\x02\x01", 4)},
      {"global", "AddonName", TextValue("std"), REG_SZ, std::string("std") + '\0'},
      {"Links", "Home", TextValue("http://links.example/a b?[USER_ID]&x=\"1\""), REG_SZ,
       std::string("http://links.example/a b?[USER_ID]&x=\"1\"") + '\0'},
      {"global", "Blank", TextValue(""), REG_SZ, std::string(1, '\0')},
      {"Bulk", "", NumberValue(42), REG_DWORD, Dword(42)},  // the key's default value
  };
  auto& db = nvutils::SettingsDatabase::Instance();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "/" + c.name);
    ASSERT_EQ(db.Write(c.key, c.name, c.value), nvutils::kOk);
    DWORD type = REG_NONE;
    std::string stored;
    ASSERT_TRUE(RawValue(c.key, c.name, &type, &stored));
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(stored, c.stored);
    SettingValue read;
    ASSERT_EQ(db.Read(c.key, c.name, &read), nvutils::kOk);
    EXPECT_EQ(read.kind, c.value.kind);
    EXPECT_EQ(read.bytes, c.value.bytes);
    EXPECT_EQ(read.number, c.value.number);
  }
}

// The null key's scopes are the registry keys profile and global.
TEST(SettingsRegistry, TheNullKeysScopesAreRegistryKeys) {
  FreshRegistryStore store;
  CVelmoReg* reg = VELMOREG();
  ASSERT_GE(reg->SetProfileLongValue(nullptr, "AffID", 77), 0);
  ASSERT_TRUE(SetRawValue("global", "Version", REG_DWORD, Dword(5)));
  DWORD type = REG_NONE;
  std::string stored;
  ASSERT_TRUE(RawValue("profile", "AffID", &type, &stored));
  EXPECT_EQ(stored, Dword(77));
  uint32_t value = 0;
  EXPECT_GE(reg->GetGlobalLongValue(nullptr, "Version", &value, 0), 0);
  EXPECT_EQ(value, 5u);
  unsigned char byte = 9;
  ASSERT_GE(reg->SetBinaryValue(nullptr, "Blob", &byte, 1, nullptr), 0);
  EXPECT_TRUE(RawValue("profile", "Blob", &type, &stored));
  EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
}

// The values as an installer writes them, and no $BROWSER: on Windows
// nothing but the store names the browser.
TEST(SettingsRegistry, ProviderValuesAsAnInstallerWritesThem) {
  FreshRegistryStore store;
  CVelmoReg* reg = VELMOREG();
  _putenv("VELMO_WEB_BASE=http://base.example/");
  // $BROWSER is a Unix convention, with a colon as its separator.
  _putenv("BROWSER=C:\\Browsers\\browser.exe");
  CVelmoCustom links;
  std::string link;
  EXPECT_GE(links.GetDownloadContentLink(link), 0) << "no store at all";
  EXPECT_EQ(link, "http://base.example/content.asp") << "one slash after the base";
  std::string program;
  EXPECT_LT(reg->GetDefaultWebBrowser(program), 0) << "the default handler stands for it";
  EXPECT_EQ(program, "");

  // As an installer writes them.
  ASSERT_TRUE(SetRawValue("global", "Language", REG_DWORD, Dword(1031)));
  ASSERT_TRUE(SetRawValue("global", "ChannelType", REG_DWORD, Dword(2)));
  // Some programs store text without its NUL.
  ASSERT_TRUE(SetRawValue("global", "AddonName", REG_SZ, "std"));
  ASSERT_TRUE(SetRawValue("global", "WebBrowser", REG_SZ,
                          std::string("C:\\Program Files\\Browser\\browser.exe") + '\0'));
  ASSERT_TRUE(SetRawValue("Links", "Home", REG_SZ,
                          std::string("http://links.example/home?[USER_ID]") + '\0'));
  EXPECT_EQ(reg->GetCurrentLanguage(0), 1031);
  EXPECT_EQ(reg->GetChannelType(), 2u);
  EXPECT_EQ(reg->GetAddonName(), "std");
  EXPECT_GE(reg->GetDefaultWebBrowser(program), 0);
  EXPECT_EQ(program, "C:\\Program Files\\Browser\\browser.exe");
  EXPECT_GE(links.GetHomeLink(link), 0);
  EXPECT_EQ(link, "http://links.example/home?[USER_ID]");
  EXPECT_GE(links.GetHelpLink(link), 0) << "not stored: the default";
  EXPECT_EQ(link, "http://base.example/help.asp");
  _putenv("BROWSER=");
  _putenv("VELMO_WEB_BASE=");
}

// A value of another registry type fails as a value of another kind does on
// Linux: the typed reads report kWrongKind, leave the output at the default
// (numbers) or untouched, and hand out no buffer.
TEST(SettingsRegistry, ValuesOfAnotherTypeOrMissingFail) {
  FreshRegistryStore store;
  enum class Read { kNumber, kBinary, kText };
  struct Case {
    const char* what;
    DWORD type;
    std::string data;  // null: no value at all
    Read read;
    int32_t result;
  };
  const std::string kNone = "(none)";
  const Case cases[] = {
      {"text where a number is expected", REG_SZ, std::string("5\0", 2), Read::kNumber,
       nvutils::kWrongKind},
      {"binary where a number is expected", REG_BINARY, Dword(5), Read::kNumber,
       nvutils::kWrongKind},
      {"a 64-bit number", REG_QWORD, std::string(8, '\x01'), Read::kNumber, nvutils::kWrongKind},
      {"a DWORD of 2 bytes", REG_DWORD, std::string("\x05\x00", 2), Read::kNumber,
       nvutils::kWrongKind},
      {"a big-endian DWORD", REG_DWORD_BIG_ENDIAN, Dword(5), Read::kNumber, nvutils::kWrongKind},
      {"a number where a record is expected", REG_DWORD, Dword(1234), Read::kBinary,
       nvutils::kWrongKind},
      {"a record written as text", REG_SZ, SealedRecord(1234).substr(0, 2) + '\0', Read::kBinary,
       nvutils::kWrongKind},
      {"text to expand", REG_EXPAND_SZ, std::string("%ProgramFiles%\\b.exe") + '\0', Read::kText,
       nvutils::kWrongKind},
      {"a list of texts", REG_MULTI_SZ, std::string("a\0b\0\0", 5), Read::kText,
       nvutils::kWrongKind},
      {"a number where text is expected", REG_DWORD, Dword(1), Read::kText, nvutils::kWrongKind},
      {"missing number", REG_NONE, kNone, Read::kNumber, nvutils::kNotFound},
      {"missing record", REG_NONE, kNone, Read::kBinary, nvutils::kNotFound},
      {"missing text", REG_NONE, kNone, Read::kText, nvutils::kNotFound},
  };
  // Something is stored, so a missing value is not a missing store.
  ASSERT_TRUE(SetRawValue("Other", "x", REG_DWORD, Dword(0)));
  CVelmoReg* reg = VELMOREG();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Text is read as the browser program, which is stored under global.
    const char* key = c.read == Read::kText ? "global" : "Test";
    const char* name = c.read == Read::kText ? "WebBrowser" : c.what;
    RegDeleteKeyValueA(HKEY_CURRENT_USER, "Software\\Norvane\\global", "WebBrowser");
    if (c.data != kNone) {
      ASSERT_TRUE(SetRawValue(key, name, c.type, c.data));
    }
    switch (c.read) {
      case Read::kNumber: {
        uint32_t value = 1;
        EXPECT_EQ(reg->GetProfileLongValue(key, name, &value, 7), c.result);
        EXPECT_EQ(value, 7u);
        break;
      }
      case Read::kBinary: {
        unsigned char* data = nullptr;
        uint32_t size = 3;
        EXPECT_EQ(reg->GetBinaryValue(key, name, &data, &size, 1, nullptr), c.result);
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(size, 3u);
        break;
      }
      case Read::kText: {
        std::string program = "left";
        EXPECT_EQ(reg->GetDefaultWebBrowser(program), c.result);
        EXPECT_EQ(program, "left");
        EXPECT_EQ(reg->GetAddonName(), "");
        break;
      }
    }
  }
}

// What the registry cannot hold as it was given is refused before anything
// is written: a key that is empty, nests keys or is too long, a name with a
// NUL, text with a NUL (a REG_SZ ends at its first).
TEST(SettingsRegistry, WhatTheRegistryCannotHoldIsRefused) {
  FreshRegistryStore store;
  struct Case {
    const char* what;
    std::string key;
    std::string name;
    SettingValue value;
    int32_t readResult;  // of a read with the same key and name
  };
  const Case cases[] = {
      {"empty key", "", "x", NumberValue(1), nvutils::kBadArguments},
      {"nested key", "Network\\Deeper", "x", NumberValue(1), nvutils::kBadArguments},
      {"key of 256 characters", std::string(256, 'k'), "x", NumberValue(1), nvutils::kBadArguments},
      {"name with a NUL", "Test", std::string("a\0b", 3), NumberValue(1), nvutils::kBadArguments},
      {"text with a NUL", "Test", "x", TextValue(std::string("a\0b", 3)), nvutils::kNoStore},
  };
  auto& db = nvutils::SettingsDatabase::Instance();
  for (const Case& c : cases) {
    EXPECT_EQ(db.Write(c.key, c.name, c.value), nvutils::kBadArguments) << c.what;
    SettingValue read;
    EXPECT_EQ(db.Read(c.key, c.name, &read), c.readResult) << c.what;
  }
  EXPECT_FALSE(testsupport::RegistryStoreExists()) << "something was written";
  EXPECT_EQ(db.Write(std::string(255, 'k'), "x", NumberValue(1)), nvutils::kOk)
      << "the longest key the registry takes";
}

// The listing holds every value of the three kinds, by key and name, and
// counts the values of other types.
TEST(SettingsRegistry, ListingByKeyAndName) {
  FreshRegistryStore store;
  auto& db = nvutils::SettingsDatabase::Instance();
  ASSERT_EQ(db.Write("global", "Version", NumberValue(5)), nvutils::kOk);
  ASSERT_EQ(db.Write("Network", "NVBR2", BinaryValue(SealedRecord(1))), nvutils::kOk);
  ASSERT_EQ(db.Write("Links", "Home", TextValue("http://h/")), nvutils::kOk);
  ASSERT_EQ(db.Write("global", "AddonName", TextValue("std")), nvutils::kOk);
  ASSERT_TRUE(SetRawValue("global", "Wide", REG_QWORD, std::string(8, '\0')));
  ASSERT_TRUE(SetRawValue("Network", "List", REG_MULTI_SZ, std::string("a\0\0", 3)));
  // A value longer than the buffers sized for the others.
  ASSERT_EQ(db.Write("Links", "Long", TextValue(std::string(5000, 'l'))), nvutils::kOk);

  std::vector<nvutils::SettingEntry> entries;
  std::size_t skipped = 0;
  ASSERT_EQ(db.List(&entries, &skipped), nvutils::kOk);
  EXPECT_EQ(skipped, 2u);
  std::vector<std::string> listed;
  for (const auto& entry : entries) listed.push_back(entry.key + "/" + entry.name);
  EXPECT_EQ(listed, (std::vector<std::string>{"Links/Home", "Links/Long", "Network/NVBR2",
                                              "global/AddonName", "global/Version"}));
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[1].value.bytes, std::string(5000, 'l'));
  EXPECT_EQ(entries[2].value.kind, ValueKind::Binary);
  EXPECT_EQ(entries[2].value.bytes, SealedRecord(1));
  EXPECT_EQ(entries[4].value.kind, ValueKind::Number);
  EXPECT_EQ(entries[4].value.number, 5u);
}

}  // namespace
