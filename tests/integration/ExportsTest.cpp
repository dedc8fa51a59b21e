// libvelmoweb.so exports its interface and nothing else: the VelmoBrowser C
// functions and the class CVelmoWeb, read from its dynamic symbol table.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "tests/support/ChildProcess.h"

namespace {

const std::set<std::string> kInterfaceFunctions = {
    "VelmoBrowserGetUserId",          "VelmoBrowserSetUserId",
    "VelmoBrowserSetUserCount",       "VelmoBrowserGetFileFromNet",
    "VelmoBrowserCloseSession",       "VelmoBrowserSendUserRegistration",
    "VelmoBrowserSendUserStatistics", "VelmoBrowserGuessUserServers",
};

bool IsClassSymbol(const std::string& name) {
  // Members (_ZN9CVelmoWeb...), vtable, typeinfo and typeinfo name.
  for (const char* prefix : {"_ZN9CVelmoWeb", "_ZTV9CVelmoWeb", "_ZTI9CVelmoWeb", "_ZTS9CVelmoWeb"}) {
    if (name.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

TEST(Exports, OnlyTheInterfaceIsExported) {
  const std::string library = std::string(VELMO_LIB_DIR) + "/libvelmoweb.so.1";
  const auto nm = testsupport::RunProcess({"nm", "-D", "--defined-only", library});
  ASSERT_EQ(nm.exitCode, 0) << nm.err;
  std::set<std::string> exported;
  std::istringstream lines(nm.out);
  std::string address, type, name;
  while (lines >> address >> type >> name) {
    if (type == "A") continue;  // the version node itself
    exported.insert(name.substr(0, name.find('@')));
  }
  for (const std::string& name : exported) {
    EXPECT_TRUE(kInterfaceFunctions.count(name) == 1 || IsClassSymbol(name))
        << "exported but not part of the interface: " << name;
  }
  for (const std::string& name : kInterfaceFunctions) {
    EXPECT_EQ(exported.count(name), 1u) << "not exported: " << name;
  }
  // The class: its virtual table, type information, a constructor and
  // operations of each family.
  for (const char* name : {"_ZTV9CVelmoWeb", "_ZTI9CVelmoWeb", "_ZN9CVelmoWebC1Ev", "_ZN9CVelmoWebD0Ev",
                           "_ZN9CVelmoWeb8GoToPageEPKc", "_ZN9CVelmoWeb10SetCookiesEv",
                           "_ZN9CVelmoWeb14ReplaceURLTagsERNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE"}) {
    EXPECT_EQ(exported.count(name), 1u) << "not exported: " << name;
  }
}

TEST(Exports, SonameIsVersionOne) {
  const std::string library = std::string(VELMO_LIB_DIR) + "/libvelmoweb.so";
  const auto readelf = testsupport::RunProcess({"readelf", "-d", library});
  ASSERT_EQ(readelf.exitCode, 0) << readelf.err;
  EXPECT_NE(readelf.out.find("Library soname: [libvelmoweb.so.1]"), std::string::npos);
}

}  // namespace
