// A fresh user profile for one test: HOME and the XDG folders point into a new
// temporary folder, removed again at the end.
#pragma once

#include <set>
#include <string>

namespace testsupport {

class TempProfile {
 public:
  TempProfile();
  ~TempProfile();
  TempProfile(const TempProfile&) = delete;
  TempProfile& operator=(const TempProfile&) = delete;

  const std::string& root() const { return root_; }
  std::string settingsPath() const { return root_ + "/config/velmo/settings.db"; }

 private:
  std::string root_;
};

// Removes a folder tree; ignores what cannot be removed.
void RemoveTree(const std::string& path);

// Writes `content` to `path`, replacing the file.
void WriteFile(const std::string& path, const std::string& content);

// The bytes of the file at `path`; empty when it cannot be read.
std::string ReadFile(const std::string& path);

// The names in `folder`, hidden ones included; empty when it cannot be read.
std::set<std::string> NamesIn(const std::string& folder);

}  // namespace testsupport
