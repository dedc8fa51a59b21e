// The velmo CLI as a process: identity values, settings, result codes and
// exit statuses, on a fresh profile.
#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/ResultCodeTable.h"
#include "tests/support/TempProfile.h"
#include "velmo/Version.h"

namespace {

using testsupport::ProcessResult;
using testsupport::Velmo;

// Drives the velmo executable one short process at a time and checks its exit code and exact
// output. Nothing survives between two runs except what the profile stores, so a test that sets a
// value and reads it back in another process proves that it was saved. Tests that store something
// create their own TempProfile first. Throughout, exit code 2 means the command line was
// malformed, while 1 means it was understood but the operation failed.
TEST(CliIdentity, RoundTripOnAFreshProfile) {
  testsupport::TempProfile profile;
  ProcessResult r = Velmo({"id"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("E_STORE (0x800415EE)"), std::string::npos) << r.err;

  ASSERT_EQ(Velmo({"id", "set", "1234"}).exitCode, 0);
  r = Velmo({"id"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "1234\n");

  // Zero can be stored but counts as having no id, so the error changes from E_STORE, seen when
  // nothing had been saved, to E_NO_USER_ID.
  ASSERT_EQ(Velmo({"id", "set", "0"}).exitCode, 0);
  r = Velmo({"id"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("E_NO_USER_ID (0x80041593)"), std::string::npos) << r.err;
}

TEST(CliIdentity, GarbageSettingsFileFailsCleanlyAndStaysAsItWas) {
  testsupport::TempProfile profile;
  ASSERT_EQ(Velmo({"id", "set", "1234"}).exitCode, 0);
  const std::string garbage(4096, '\x7f');
  testsupport::WriteFile(profile.settingsPath(), garbage);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"id"}, {"id", "set", "5"}, {"counter", "set", "1"}}) {
    const ProcessResult r = Velmo(args);
    EXPECT_EQ(r.exitCode, 1) << args[0];
    EXPECT_NE(r.err.find("E_STORE"), std::string::npos) << r.err;
  }
  ProcessResult r = Velmo({"settings", "list"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("refused"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("kStoreFailed (0xFFFFFFFF)"), std::string::npos) << r.err;
  EXPECT_EQ(testsupport::ReadFile(profile.settingsPath()), garbage);
}

// A value that is not there fails like every other failure: the result's
// name and hex, then what it means; stdout stays empty.
TEST(CliIdentity, MissingSettingsNameTheirResult) {
  testsupport::TempProfile profile;
  ProcessResult r = Velmo({"settings", "get", "global", "Nothing"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "velmo: settings get failed: kNoStore (0xFFFFFFFC): no settings file yet\n");

  ASSERT_EQ(Velmo({"settings", "set", "global", "Language", "9"}).exitCode, 0);
  r = Velmo({"settings", "get", "global", "Nothing"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "velmo: settings get failed: kNotFound (0xFFFFFFFE): no such value\n");
  EXPECT_EQ(Velmo({"settings", "get", "global", "Language"}).out, "9\n");
}

TEST(CliIdentity, SettingsOfEveryKind) {
  testsupport::TempProfile profile;
  struct Case {
    std::vector<std::string> set;
    std::string key, name, shown;
  };
  // `set` holds the arguments after `settings set`, and `shown` is what `settings get` prints.
  // Binary values come back with a "hex:" prefix, and numbers come back in decimal whatever form
  // they were given in, so 0x10 reads as 16.
  const Case cases[] = {
      {{"global", "Language", "1031"}, "global", "Language", "1031"},
      {{"global", "AddonName", "std"}, "global", "AddonName", "std"},
      {{"--text", "profile", "Note", "42"}, "profile", "Note", "42"},
      {{"--hex", "Network", "Blob", "00ff10"}, "Network", "Blob", "hex:00ff10"},
      {{"--number", "profile", "AffID", "0x10"}, "profile", "AffID", "16"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"settings", "set"};
    args.insert(args.end(), c.set.begin(), c.set.end());
    ASSERT_EQ(Velmo(args).exitCode, 0) << c.name;
    const ProcessResult r = Velmo({"settings", "get", c.key, c.name});
    EXPECT_EQ(r.exitCode, 0) << c.name;
    EXPECT_EQ(r.out, c.shown + "\n");
  }
  const ProcessResult list = Velmo({"settings", "list"});
  // All cases share one profile, so the list still holds the earlier values. Its columns are key,
  // name, kind and value, separated by tabs.
  EXPECT_NE(list.out.find("profile\tAffID\tnumber\t16"), std::string::npos) << list.out;
  EXPECT_EQ(Velmo({"settings", "get", "global", "Missing"}).exitCode, 1);
}

// Numbers are decimal, or hexadecimal after "0x"; a leading zero is not an
// octal prefix. A refused number is a usage error and stores nothing.
TEST(CliIdentity, NumbersAreDecimalOrHex) {
  testsupport::TempProfile profile;
  struct Case {
    const char* text;
    int exitCode;
    const char* stored;  // what `velmo id` shows afterwards
  };
  // The accepted range is that of 32 unsigned bits: 4294967295 passes and 4294967296 does not, in
  // decimal and in hex alike. The limit applies to the value, not to the digit count, so long runs
  // of leading zeros are fine. Signs, surrounding blanks, exponents and a "0b" prefix are refused.
  const Case cases[] = {
      {"0123", 0, "123"},
      {"09", 0, "9"},
      {"010", 0, "10"},
      {"000000000000000000000042", 0, "42"},
      {"4294967295", 0, "4294967295"},
      {"0x10", 0, "16"},
      {"0X1f", 0, "31"},
      {"0xFFFFFFFF", 0, "4294967295"},
      {"0x00000000000000007", 0, "7"},
      {"", 2, "5"},
      {"0x", 2, "5"},
      {"0x1g", 2, "5"},
      {"08x", 2, "5"},
      {"1e3", 2, "5"},
      {" 1", 2, "5"},
      {"1 ", 2, "5"},
      {"+1", 2, "5"},
      {"-1", 2, "5"},
      {"4294967296", 2, "5"},
      {"0x100000000", 2, "5"},
      {"99999999999999999999999", 2, "5"},
      {"0b101", 2, "5"},
  };
  for (const Case& c : cases) {
    // Puts 5 back before each case. No accepted case stores 5, so reading 5 afterwards shows that
    // the refused text changed nothing.
    ASSERT_EQ(Velmo({"id", "set", "5"}).exitCode, 0);
    const ProcessResult set = Velmo({"id", "set", c.text});
    EXPECT_EQ(set.exitCode, c.exitCode) << "'" << c.text << "': " << set.err;
    EXPECT_EQ(Velmo({"id"}).out, std::string(c.stored) + "\n") << "'" << c.text << "'";
  }

  // The same reading everywhere a number is given.
  ASSERT_EQ(Velmo({"settings", "set", "profile", "AffID", "010"}).exitCode, 0);
  EXPECT_EQ(Velmo({"settings", "get", "profile", "AffID"}).out, "10\n");
  ASSERT_EQ(Velmo({"settings", "set", "--number", "profile", "AffID", "0x010"}).exitCode, 0);
  EXPECT_EQ(Velmo({"settings", "get", "profile", "AffID"}).out, "16\n");
}

// Every result code of the interface is named and explained, given in hex,
// in decimal or as the negative number it is.
TEST(CliIdentity, ExplainNamesEveryResultCode) {
  std::vector<testsupport::DocumentedResult> codes(std::begin(testsupport::kDocumentedResults),
                                                   std::end(testsupport::kDocumentedResults));
  codes.insert(codes.end(), std::begin(testsupport::kDocumentedDownloadResults),
               std::end(testsupport::kDocumentedDownloadResults));
  for (const testsupport::DocumentedResult& code : codes) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", code.value);
    const ProcessResult r = Velmo({"explain", hex});
    EXPECT_EQ(r.exitCode, 0) << code.name;
    const std::string named = std::string(code.name) + " (" + hex + "): ";
    EXPECT_EQ(r.out.rfind(named, 0), 0u) << r.out;
    EXPECT_GT(r.out.size(), named.size() + 10) << "no meaning: " << r.out;
    EXPECT_EQ(Velmo({"explain", std::to_string(code.value)}).out, r.out) << code.name;
    EXPECT_EQ(Velmo({"explain", std::to_string(static_cast<int32_t>(code.value))}).out, r.out)
        << code.name;
  }
}

// A transfer's status after E_NET_EXCEPTION is a WinINet error number:
// explain names each that the library hands out by its WinINet name, in
// decimal or hex.
TEST(CliIdentity, ExplainNamesEveryStatusNumber) {
  for (const testsupport::DocumentedResult& number : testsupport::kDocumentedStatusNumbers) {
    const ProcessResult r = Velmo({"explain", std::to_string(number.value)});
    EXPECT_EQ(r.exitCode, 0) << number.name << r.err;
    const std::string named =
        std::string(number.name) + " (" + std::to_string(number.value) + "): ";
    EXPECT_EQ(r.out.rfind(named, 0), 0u) << r.out;
    EXPECT_GT(r.out.size(), named.size() + 10) << "no meaning: " << r.out;
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%X", number.value);
    EXPECT_EQ(Velmo({"explain", hex}).out, r.out) << number.name;
  }
  // Numbers of neither kind are refused as such.
  for (const char* unknown : {"12000", "12003", "200", "1"}) {
    const ProcessResult r = Velmo({"explain", unknown});
    EXPECT_EQ(r.exitCode, 1) << unknown;
    EXPECT_NE(r.err.find("is not a result code or status number"), std::string::npos) << r.err;
  }
}

TEST(CliIdentity, VersionIsTheReleaseVersion) {
  const ProcessResult r = Velmo({"--version"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, std::string("velmo (velmoweb) ") + VELMO_PROJECT_VERSION + "\n");
  EXPECT_EQ(r.err, "");
  // The generated header says the same, in its string and its three numbers.
  EXPECT_STREQ(VELMOWEB_VERSION_STRING, VELMO_PROJECT_VERSION);
  EXPECT_EQ(std::to_string(VELMOWEB_VERSION_MAJOR) + "." + std::to_string(VELMOWEB_VERSION_MINOR) +
                "." + std::to_string(VELMOWEB_VERSION_PATCH),
            VELMO_PROJECT_VERSION);
  EXPECT_EQ(Velmo({"-V"}).out, r.out);
}

TEST(CliIdentity, ExplainAndUsageErrors) {
  ProcessResult r = Velmo({"explain", "0x80041593"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("E_NO_USER_ID"), std::string::npos);
  EXPECT_NE(r.out.find("no server identity yet"), std::string::npos);
  EXPECT_EQ(Velmo({"explain", "-2147215981"}).out, Velmo({"explain", "0x80041593"}).out);
  EXPECT_EQ(Velmo({"explain", "0x12345678"}).exitCode, 1);

  struct Case {
    std::vector<std::string> args;
    int exitCode;
  };
  const Case cases[] = {{{}, 2},
                        {{"nosuchcommand"}, 2},
                        {{"id", "set"}, 2},
                        {{"id", "set", "-1"}, 2},
                        {{"id", "set", "4294967296"}, 2},
                        {{"explain"}, 2},
                        {{"explain", ""}, 2},
                        {{"explain", "-"}, 2},
                        {{"explain", " 0"}, 2},
                        {{"explain", "-0x5"}, 2},
                        {{"explain", "-2147483649"}, 2},
                        {{"explain", "0", "1"}, 2},
                        {{"explain", "00"}, 0},
                        {{"counter", "set", "abc"}, 2},
                        {{"settings", "set", "--number", "global", "X", "1.5"}, 2},
                        {{"settings", "set", "--hex", "global", "X", "abc"}, 2},
                        {{"--help"}, 0},
                        {{"-h"}, 0},
                        {{"id", "--help"}, 0},
                        {{"id", "-h"}, 0},
                        {{"settings", "--help"}, 0},
                        {{"settings", "get", "global", "X", "--help"}, 0},
                        {{"--bogus"}, 2},
                        {{"-Vx"}, 2},
                        {{"--version=1"}, 2},
                        {{"id", "--bogus"}, 2},
                        {{"id", "--", "--help"}, 2},
                        {{"settings", "set", "--number=5", "global", "X", "5"}, 2},
                        {{"settings", "set", "--number", "--text", "global", "X", "5"}, 2},
                        {{"settings", "get", "--hex", "global", "X"}, 2},
                        {{"--", "explain", "0"}, 0}};
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += " '" + a + "'";
    EXPECT_EQ(Velmo(c.args).exitCode, c.exitCode) << (c.args.empty() ? "(none)" : shown);
  }
}

}  // namespace
