// Temporary profile folders for tests.
#include "tests/support/TempProfile.h"

#include <dirent.h>
#include <ftw.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testsupport {

// Gives a test a throwaway home: a unique folder becomes the base for HOME and the XDG variables,
// which are process-wide, so of two live profiles the later one wins. The config, data and cache
// folders are only named here, not created. The file helpers below report no errors to their
// callers.
TempProfile::TempProfile() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/velmo-test-XXXXXX";
  // mkdtemp replaces the XXXXXX in place, so afterwards `pattern` holds the real path.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  setenv("HOME", root_.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (root_ + "/cache").c_str(), 1);
}

TempProfile::~TempProfile() { RemoveTree(root_); }

void RemoveTree(const std::string& path) {
  // FTW_DEPTH visits a folder's contents first, since remove() deletes only empty folders.
  // FTW_PHYS keeps the walk from following links out of the tree. Returning 0 continues after a
  // failed removal.
  nftw(
      path.c_str(),
      [](const char* entry, const struct stat*, int, struct FTW*) { return std::remove(entry), 0; },
      16, FTW_DEPTH | FTW_PHYS);
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::set<std::string> NamesIn(const std::string& folder) {
  std::set<std::string> names;
  DIR* directory = opendir(folder.c_str());
  if (directory == nullptr) return names;
  while (const dirent* item = readdir(directory)) {
    const std::string name = item->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  closedir(directory);
  return names;
}

}  // namespace testsupport
