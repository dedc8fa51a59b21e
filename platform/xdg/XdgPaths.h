// The XDG base directories that hold the system's files, and the creation of
// private folders beneath them.
#pragma once

#include <string>

namespace velmo {

// $XDG_CONFIG_HOME, $XDG_DATA_HOME, $XDG_CACHE_HOME when set to an absolute
// path, else ~/.config, ~/.local/share, ~/.cache. Empty when no home folder
// can be found.
std::string XdgConfigHome();
std::string XdgDataHome();
std::string XdgCacheHome();

// Creates `path` and any missing parents with mode 0700. True when the folder
// exists afterwards.
bool MakePrivateDirectories(const std::string& path);

}  // namespace velmo
