// Profiles reached through symbolic links, as users have them: a home folder
// that is a link or lies under one (as where /home is a link), XDG base
// folders that are links, the library's own velmo/ folders linked to private
// folders elsewhere. The identity values and the cookies are kept, in the
// folders the links lead to, and another process finds them; a link to a
// folder open to others is still refused.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/support/Environment.h"
#include "tests/support/TempProfile.h"
#include "velmo/VelmoBrowser.h"
#include "velmo/VelmoWeb.h"

namespace {

using testsupport::RunProcess;

// Where a case points the environment (empty: the variable is unset, so the
// default under HOME applies) and where the stores' files must appear.
struct Layout {
  std::string home, config, data;
  std::string settingsFolder, cookiesFolder;
};

bool MakeFolder(const std::string& path, mode_t mode) {
  return mkdir(path.c_str(), 0700) == 0 && chmod(path.c_str(), mode) == 0;
}

bool MakeLink(const std::string& target, const std::string& name) {
  return symlink(target.c_str(), name.c_str()) == 0;
}

void Point(const char* variable, const std::string& value) {
  if (value.empty()) {
    testsupport::UnsetEnvironment(variable);
  } else {
    testsupport::SetEnvironment(variable, value.c_str());
  }
}

bool Exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string StoredCookies() {
  const testsupport::ProcessResult r =
      RunProcess({testsupport::BinDir() + "/cookie_tool", "get", "http://www.norvane.example/"});
  return r.exitCode == 0 ? r.out : r.err;
}

TEST(LinkedProfile, TheStoresFollowLinksOnTheWayToTheirFolders) {
  const struct Case {
    const char* what;
    bool (*make)(const std::string& root, Layout* layout);
  } cases[] = {
      {"HOME a link",
       [](const std::string& root, Layout* layout) {
         layout->home = root + "/home";
         layout->settingsFolder = root + "/real/.config/velmo";
         layout->cookiesFolder = root + "/real/.local/share/velmo";
         return MakeFolder(root + "/real", 0700) && MakeLink(root + "/real", layout->home);
       }},
      {"HOME under a linked folder",
       [](const std::string& root, Layout* layout) {
         layout->home = root + "/homes/user";
         layout->settingsFolder = root + "/disk/user/.config/velmo";
         layout->cookiesFolder = root + "/disk/user/.local/share/velmo";
         return MakeFolder(root + "/disk", 0755) && MakeFolder(root + "/disk/user", 0700) &&
                MakeLink(root + "/disk", root + "/homes");
       }},
      {"XDG base folders links",
       [](const std::string& root, Layout* layout) {
         layout->home = root;
         layout->config = root + "/config";
         layout->data = root + "/data";
         layout->settingsFolder = root + "/config-real/velmo";
         layout->cookiesFolder = root + "/data-real/velmo";
         return MakeFolder(root + "/config-real", 0700) && MakeFolder(root + "/data-real", 0700) &&
                MakeLink(root + "/config-real", layout->config) &&
                MakeLink(root + "/data-real", layout->data);
       }},
      {"velmo/ links to private folders",
       [](const std::string& root, Layout* layout) {
         layout->home = root;
         layout->config = root + "/config";
         layout->data = root + "/data";
         layout->settingsFolder = root + "/own-settings";
         layout->cookiesFolder = root + "/own-cookies";
         return MakeFolder(layout->config, 0700) && MakeFolder(layout->data, 0700) &&
                MakeFolder(layout->settingsFolder, 0700) &&
                MakeFolder(layout->cookiesFolder, 0700) &&
                MakeLink(layout->settingsFolder, layout->config + "/velmo") &&
                MakeLink(layout->cookiesFolder, layout->data + "/velmo");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempProfile profile;
    Layout layout;
    ASSERT_TRUE(c.make(profile.root(), &layout));
    Point("HOME", layout.home);
    Point("XDG_CONFIG_HOME", layout.config);
    Point("XDG_DATA_HOME", layout.data);

    EXPECT_EQ(VelmoBrowserSetUserId(77), 0);
    uint32_t id = 0;
    EXPECT_EQ(VelmoBrowserGetUserId(&id), 0);
    EXPECT_EQ(id, 77u);
    EXPECT_EQ(testsupport::Velmo({"id"}).out, "77\n") << "another process reads it";
    EXPECT_TRUE(Exists(layout.settingsFolder + "/settings.db"));

    CVelmoWeb().SetCookies();
    EXPECT_NE(StoredCookies().find("Norvane="), std::string::npos) << StoredCookies();
    EXPECT_TRUE(Exists(layout.cookiesFolder + "/cookies.db"));
  }
}

// The folder checks hold for the folder a link leads to: velmo/ as a link to
// a folder that others may write to is used for nothing.
TEST(LinkedProfile, ALinkToASharedFolderIsStillRefused) {
  testsupport::TempProfile profile;
  const std::string root = profile.root();
  ASSERT_TRUE(MakeFolder(root + "/config", 0700));
  ASSERT_TRUE(MakeFolder(root + "/data", 0700));
  ASSERT_TRUE(MakeFolder(root + "/shared", 01777));
  ASSERT_TRUE(MakeLink(root + "/shared", root + "/config/velmo"));
  ASSERT_TRUE(MakeLink(root + "/shared", root + "/data/velmo"));

  EXPECT_EQ(VelmoBrowserSetUserId(77), E_STORE);
  uint32_t id = 5;
  EXPECT_EQ(VelmoBrowserGetUserId(&id), E_STORE);
  EXPECT_EQ(id, 5u);
  CVelmoWeb().SetCookies();
  EXPECT_NE(StoredCookies().find("error 259"), std::string::npos) << "no cookie was kept";
  const testsupport::ProcessResult set =
      RunProcess({testsupport::BinDir() + "/cookie_tool", "set", "http://www.norvane.example/",
                  "Norvane", "1;expires=Sat, 01-Jan-2050 00:00:00 GMT"});
  EXPECT_NE(set.err.find("error 12004"), std::string::npos) << set.err;
  EXPECT_TRUE(testsupport::NamesIn(root + "/shared").empty()) << "nothing is made there";
}

}  // namespace
