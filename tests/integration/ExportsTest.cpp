// What the shared libraries export, read from their dynamic symbol tables:
// libvelmoweb its interface and nothing else (the VelmoBrowser C functions and
// the class CVelmoWeb), libvelmo_internal names of the project's own, and
// libnvutils the settings store and links source, each under a version node.
#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace {

const std::set<std::string> kInterfaceFunctions = {
    "VelmoBrowserGetUserId",          "VelmoBrowserSetUserId",
    "VelmoBrowserSetUserCount",       "VelmoBrowserGetFileFromNet",
    "VelmoBrowserCloseSession",       "VelmoBrowserSendUserRegistration",
    "VelmoBrowserSendUserStatistics", "VelmoBrowserGuessUserServers",
    "VelmoBrowserFreeBuffer",
};

bool IsClassSymbol(const std::string& name) {
  // Members (_ZN9CVelmoWeb...), vtable, typeinfo and typeinfo name.
  for (const char* prefix : {"_ZN9CVelmoWeb", "_ZTV9CVelmoWeb", "_ZTI9CVelmoWeb", "_ZTS9CVelmoWeb"}) {
    if (name.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// The names in the dynamic symbol table of `library` that `nm` lists with
// `option` (--defined-only, --undefined-only), each with its version.
std::set<std::string> DynamicSymbols(const std::string& library, const char* option) {
  const auto nm = testsupport::RunProcess({"nm", "-D", option, library});
  EXPECT_EQ(nm.exitCode, 0) << nm.err;
  std::set<std::string> symbols;
  std::istringstream lines(nm.out);
  std::string line;
  while (std::getline(lines, line)) {
    // "[address] type name": defined symbols come with an address.
    std::istringstream in(line);
    const std::vector<std::string> fields{std::istream_iterator<std::string>(in), {}};
    if (fields.size() < 2) continue;
    const std::string& type = fields[fields.size() - 2];
    if (type != "A") symbols.insert(fields.back());  // "A": the version node itself
  }
  return symbols;
}

std::string Unversioned(const std::string& symbol) { return symbol.substr(0, symbol.find('@')); }

TEST(Exports, OnlyTheInterfaceIsExported) {
  const std::string library = std::string(VELMO_LIB_DIR) + "/libvelmoweb.so.1";
  std::set<std::string> exported;
  for (const std::string& symbol : DynamicSymbols(library, "--defined-only")) {
    exported.insert(Unversioned(symbol));
  }
  for (const std::string& name : exported) {
    EXPECT_TRUE(kInterfaceFunctions.count(name) == 1 || IsClassSymbol(name))
        << "exported but not part of the interface: " << name;
  }
  for (const std::string& name : kInterfaceFunctions) {
    EXPECT_EQ(exported.count(name), 1u) << "not exported: " << name;
  }
  // Each addition comes under a version node of its own, so that a client
  // that uses it cannot load an older library.
  const std::set<std::string> versioned = DynamicSymbols(library, "--defined-only");
  EXPECT_EQ(versioned.count("VelmoBrowserGetUserId@@VELMOWEB_1"), 1u);
  EXPECT_EQ(versioned.count("VelmoBrowserFreeBuffer@@VELMOWEB_1.1"), 1u);
  // The class: its virtual table, type information, a constructor and
  // operations of each family.
  for (const char* name : {"_ZTV9CVelmoWeb", "_ZTI9CVelmoWeb", "_ZN9CVelmoWebC1Ev", "_ZN9CVelmoWebD0Ev",
                           "_ZN9CVelmoWeb8GoToPageEPKc", "_ZN9CVelmoWeb10SetCookiesEv",
                           "_ZN9CVelmoWeb14ReplaceURLTagsERNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE"}) {
    EXPECT_EQ(exported.count(name), 1u) << "not exported: " << name;
  }
}

// libvelmo_internal.so.1 holds what the library and the velmo CLI share, so
// that a process has one of each: it exports names of the project's own
// namespace under a version of its own, and libvelmoweb takes the cookie
// store, the configuration and the codec from it rather than holding its
// own.
TEST(Exports, TheInternalLibraryExportsOnlyTheProjectsNamespace) {
  const std::string internal = std::string(VELMO_LIB_DIR) + "/libvelmo_internal.so.1";
  const std::set<std::string> exported = DynamicSymbols(internal, "--defined-only");
  for (const std::string& symbol : exported) {
    EXPECT_EQ(symbol.rfind("_ZN5velmo", 0), 0u) << "not in the project's namespace: " << symbol;
    EXPECT_NE(symbol.find("@@VELMO_INTERNAL_1"), std::string::npos) << "unversioned: " << symbol;
  }
  const std::set<std::string> taken =
      DynamicSymbols(std::string(VELMO_LIB_DIR) + "/libvelmoweb.so.1", "--undefined-only");
  for (const char* name :
       {"_ZN5velmo16ProcessCookieJarEv", "_ZN5velmo17InternetSetCookieEPKcS1_S1_",
        "_ZN5velmo14WebBaseAddressB5cxx11Ev", "_ZN5velmo20PrepareCodecAlphabetEv"}) {
    EXPECT_EQ(exported.count(std::string(name) + "@@VELMO_INTERNAL_1"), 1u)
        << "not exported: " << name;
    EXPECT_EQ(taken.count(std::string(name) + "@VELMO_INTERNAL_1"), 1u)
        << "libvelmoweb does not take it from there: " << name;
  }
  const auto readelf = testsupport::RunProcess({"readelf", "-d", internal});
  ASSERT_EQ(readelf.exitCode, 0) << readelf.err;
  EXPECT_NE(readelf.out.find("Library soname: [libvelmo_internal.so.1]"), std::string::npos);
}

// libnvutils.so.1 exports the settings store, the links source and the
// settings database under them (which velmo lists), each under NVUTILS_1,
// and none of the C++ runtime's template code that its sources instantiate.
TEST(Exports, TheSettingsLibraryExportsItsInterfaceUnderItsVersion) {
  const std::string library = std::string(VELMO_LIB_DIR) + "/libnvutils.so.1";
  const std::set<std::string> exported = DynamicSymbols(library, "--defined-only");
  for (const std::string& symbol : exported) {
    const bool ours = symbol.rfind("_Z8VELMOREGv", 0) == 0 ||
                      symbol.find("9CVelmoReg") != std::string::npos ||
                      symbol.find("12CVelmoCustom") != std::string::npos ||
                      symbol.rfind("_ZN7nvutils16SettingsDatabase", 0) == 0;
    EXPECT_TRUE(ours) << "exported but not part of the interface: " << symbol;
    EXPECT_NE(symbol.find("@@NVUTILS_1"), std::string::npos) << "unversioned: " << symbol;
  }
  for (const char* name : {"_Z8VELMOREGv", "_ZN9CVelmoReg14GetBinaryValueEPKcS1_PPhPjiS1_",
                           "_ZTV12CVelmoCustom", "_ZN7nvutils16SettingsDatabase8InstanceEv"}) {
    EXPECT_EQ(exported.count(std::string(name) + "@@NVUTILS_1"), 1u) << "not exported: " << name;
  }
}

TEST(Exports, SonameIsVersionOne) {
  const std::string library = std::string(VELMO_LIB_DIR) + "/libvelmoweb.so";
  const auto readelf = testsupport::RunProcess({"readelf", "-d", library});
  ASSERT_EQ(readelf.exitCode, 0) << readelf.err;
  EXPECT_NE(readelf.out.find("Library soname: [libvelmoweb.so.1]"), std::string::npos);
}

}  // namespace
