// The velmo CLI as a process: identity values, settings, result codes and
// exit statuses, on a fresh profile.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempProfile.h"

namespace {

using testsupport::ProcessResult;
using testsupport::Velmo;

TEST(CliIdentity, RoundTripOnAFreshProfile) {
  testsupport::TempProfile profile;
  ProcessResult r = Velmo({"id"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("E_STORE (0x800415EE)"), std::string::npos) << r.err;

  ASSERT_EQ(Velmo({"id", "set", "1234"}).exitCode, 0);
  r = Velmo({"id"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "1234\n");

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
}

TEST(CliIdentity, SettingsOfEveryKind) {
  testsupport::TempProfile profile;
  struct Case {
    std::vector<std::string> set;
    std::string key, name, shown;
  };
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
  EXPECT_NE(list.out.find("profile\tAffID\tnumber\t16"), std::string::npos) << list.out;
  EXPECT_EQ(Velmo({"settings", "get", "global", "Missing"}).exitCode, 1);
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
                        {{"counter", "set", "abc"}, 2},
                        {{"settings", "set", "--number", "global", "X", "1.5"}, 2},
                        {{"settings", "set", "--hex", "global", "X", "abc"}, 2},
                        {{"--help"}, 0},
                        {{"id", "--help"}, 0},
                        {{"settings", "--help"}, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(Velmo(c.args).exitCode, c.exitCode) << (c.args.empty() ? "(none)" : c.args[0]);
  }
}

}  // namespace
