// XDG base directory lookup, as the XDG base directory rules (0.8) lay down.
#include "platform/xdg/XdgPaths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

namespace velmo {
namespace {

// Each lookup writes into `folder`, whose storage is reused: the cookie store
// works its path out again at every request.
void HomeFolder(std::string* folder) {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') {
    folder->assign(home);
    return;
  }
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    folder->assign(found->pw_dir);
    return;
  }
  folder->clear();
}

// Relative values are ignored, as the XDG rules require.
void BaseFolder(const char* variable, const char* underHome, std::string* folder) {
  const char* value = std::getenv(variable);
  if (value != nullptr && value[0] == '/') {
    folder->assign(value);
    return;
  }
  HomeFolder(folder);
  if (!folder->empty()) folder->append(underHome);
}

std::string BaseFolder(const char* variable, const char* underHome) {
  std::string folder;
  BaseFolder(variable, underHome, &folder);
  return folder;
}

// A folder of the user's that no one else may write to. Group and others'
// write bits are refused even with the sticky bit: a shared folder like /tmp
// is no private one.
bool IsPrivateFolder(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
         (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

std::string XdgConfigHome() { return BaseFolder("XDG_CONFIG_HOME", "/.config"); }
std::string XdgDataHome() { return BaseFolder("XDG_DATA_HOME", "/.local/share"); }
void XdgDataHome(std::string* folder) { BaseFolder("XDG_DATA_HOME", "/.local/share", folder); }
std::string XdgCacheHome() { return BaseFolder("XDG_CACHE_HOME", "/.cache"); }

bool MakePrivateDirectories(const std::string& path, std::size_t ownFolders) {
  if (path.empty()) return false;
  std::vector<std::string> folders;  // each prefix of `path`, outermost first
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    folders.push_back(path.substr(0, slash));
    if (slash == std::string::npos) break;
  }
  const std::size_t firstOwn = folders.size() > ownFolders ? folders.size() - ownFolders : 0;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    if (mkdir(folders[i].c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (i >= firstOwn && !IsPrivateFolder(folders[i])) return false;
  }
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string RealPrivateFolder(const std::string& path, std::size_t ownFolders) {
  if (!MakePrivateDirectories(path, ownFolders)) return std::string();
  char real[PATH_MAX];
  if (realpath(path.c_str(), real) == nullptr) return std::string();
  // A link on the way may have been changed since the check above: the
  // folders checked are the ones returned.
  return MakePrivateDirectories(real, ownFolders) ? std::string(real) : std::string();
}

}  // namespace velmo
