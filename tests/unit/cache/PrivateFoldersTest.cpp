// MakePrivateDirectories, which makes the folders of the content cache and of
// the settings and cookie stores: what it creates, and which folders it finds
// that it accepts. Only the system's own folders at the end of the path are
// examined; the folders above them are the user's.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "platform/xdg/XdgPaths.h"
#include "tests/support/TempProfile.h"

namespace {

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

TEST(PrivateFolders, MissingFoldersAreMadeForTheOwnerOnly) {
  testsupport::TempProfile profile;
  const std::string base = profile.root() + "/new/base";
  ASSERT_TRUE(velmo::MakePrivateDirectories(base + "/velmo/content", 2));
  for (const std::string& folder :
       {profile.root() + "/new", base, base + "/velmo", base + "/velmo/content"}) {
    EXPECT_EQ(ModeOf(folder), 0700u) << folder;
  }
  EXPECT_TRUE(velmo::MakePrivateDirectories(base + "/velmo/content", 2)) << "found as made";
}

// Each case makes its folders under a fresh root, then asks for
// root/base/velmo/content with "velmo" and "content" as the own folders.
TEST(PrivateFolders, FoundFoldersMustBeTheUsersAndClosedToOthersWrites) {
  enum class Velmo { kFolder, kLinkToFolder, kLinkToShared, kFile };
  const struct Case {
    const char* what;
    mode_t base, velmo, content;  // 0: not made beforehand
    Velmo kind;
    bool accepted;
  } cases[] = {
      {"own folders 0700", 0700, 0700, 0700, Velmo::kFolder, true},
      {"own folders 0755, readable by all", 0700, 0755, 0755, Velmo::kFolder, true},
      {"base folder 1777 above the own ones", 01777, 0, 0, Velmo::kFolder, true},
      {"last folder 0777", 0700, 0700, 0777, Velmo::kFolder, false},
      {"last folder 1777, sticky", 0700, 0700, 01777, Velmo::kFolder, false},
      {"upper own folder group-writable", 0700, 0770, 0, Velmo::kFolder, false},
      {"upper own folder a link to a private folder", 0700, 0700, 0, Velmo::kLinkToFolder, true},
      {"upper own folder a link to a shared folder", 0700, 01777, 0, Velmo::kLinkToShared, false},
      {"upper own folder a regular file", 0700, 0, 0, Velmo::kFile, false},
  };
  for (const Case& c : cases) {
    testsupport::TempProfile profile;
    const std::string root = profile.root();
    const auto made = [](const std::string& path, mode_t mode) {
      return mode == 0 || (mkdir(path.c_str(), 0700) == 0 && chmod(path.c_str(), mode) == 0);
    };
    ASSERT_TRUE(made(root + "/base", c.base)) << c.what;
    switch (c.kind) {
      case Velmo::kFolder:
        ASSERT_TRUE(made(root + "/base/velmo", c.velmo)) << c.what;
        break;
      case Velmo::kLinkToFolder:
      case Velmo::kLinkToShared:
        ASSERT_TRUE(made(root + "/target", c.velmo)) << c.what;
        ASSERT_EQ(symlink((root + "/target").c_str(), (root + "/base/velmo").c_str()), 0) << c.what;
        break;
      case Velmo::kFile:
        testsupport::WriteFile(root + "/base/velmo", "not a folder");
        break;
    }
    ASSERT_TRUE(made(root + "/base/velmo/content", c.content)) << c.what;
    EXPECT_EQ(velmo::MakePrivateDirectories(root + "/base/velmo/content", 2), c.accepted)
        << c.what;
  }
}

TEST(PrivateFolders, AFolderOfAnotherUserIsRefused) {
  const passwd* nobody = getpwnam("nobody");
  if (geteuid() != 0 || nobody == nullptr) GTEST_SKIP() << "needs root and the user nobody";
  testsupport::TempProfile profile;
  const std::string own = profile.root() + "/velmo";
  ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
  ASSERT_EQ(chown(own.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  EXPECT_FALSE(velmo::MakePrivateDirectories(own, 1));
  // Above the own folders, another user's folder is taken as it is.
  EXPECT_TRUE(velmo::MakePrivateDirectories(own + "/content", 1));
}

// The folder really used: links on the way resolved, the own folders checked
// where the links lead.
TEST(PrivateFolders, TheRealFolderIsTheOneTheLinksLeadTo) {
  testsupport::TempProfile profile;
  char resolved[PATH_MAX];
  ASSERT_NE(realpath(profile.root().c_str(), resolved), nullptr);  // TMPDIR may hold links too
  const std::string root = profile.root();
  const std::string real = resolved;
  ASSERT_EQ(mkdir((root + "/home").c_str(), 0700), 0);
  ASSERT_EQ(symlink((root + "/home").c_str(), (root + "/linked-home").c_str()), 0);
  ASSERT_EQ(mkdir((root + "/private").c_str(), 0700), 0);
  ASSERT_EQ(symlink((root + "/private").c_str(), (root + "/home/velmo").c_str()), 0);
  ASSERT_EQ(mkdir((root + "/shared").c_str(), 01777), 0);
  ASSERT_EQ(chmod((root + "/shared").c_str(), 01777), 0);
  ASSERT_EQ(symlink((root + "/shared").c_str(), (root + "/home/open").c_str()), 0);

  EXPECT_EQ(velmo::RealPrivateFolder(root + "/linked-home/velmo", 1), real + "/private");
  EXPECT_EQ(velmo::RealPrivateFolder(root + "/linked-home/new", 1), real + "/home/new");
  EXPECT_EQ(ModeOf(root + "/home/new"), 0700u);
  EXPECT_EQ(velmo::RealPrivateFolder(root + "/linked-home/open", 1), "");
  // A private folder reached through a link that is the shared folder's
  // own: "content" is checked, and the shared folder above it as well.
  ASSERT_EQ(mkdir((root + "/shared/content").c_str(), 0700), 0);
  EXPECT_EQ(velmo::RealPrivateFolder(root + "/linked-home/open/content", 2), "");
  EXPECT_EQ(velmo::RealPrivateFolder(root + "/linked-home/open/content", 1),
            real + "/shared/content");
}

}  // namespace
