// The XDG base directories that hold the system's files, and the creation of
// private folders beneath them.
#pragma once

#include <cstddef>
#include <string>

namespace velmo {

// $XDG_CONFIG_HOME, $XDG_DATA_HOME, $XDG_CACHE_HOME when set to an absolute
// path, else ~/.config, ~/.local/share, ~/.cache. Empty when no home folder
// can be found.
std::string XdgConfigHome();
std::string XdgDataHome();
std::string XdgCacheHome();
// The same as XdgDataHome(), into `folder`, reusing its storage.
void XdgDataHome(std::string* folder);

// Creates `path` (no trailing slash) and any missing parents with mode 0700.
// The last `ownFolders` folders of `path` are the system's own (such as
// "velmo/content" under the cache base folder): each of them, whether found
// or made, must belong to the user and be writable by neither group nor
// others, so that no other user can put files into them or swap them. A
// symbolic link to such a folder is followed and its target checked. The
// folders above them ($HOME, an XDG base folder, /tmp) are the user's and are
// used as they are. True when `path` is then a folder and every own folder
// passes.
bool MakePrivateDirectories(const std::string& path, std::size_t ownFolders);

// The folder really used for `path`: its absolute name with every symbolic
// link on the way resolved, once MakePrivateDirectories(path, ownFolders)
// accepts `path` and the resolved folder passes the same check. Empty when
// either fails. The stores open their files under it: SQLite, opened with
// SQLITE_OPEN_NOFOLLOW, refuses a link anywhere in a file's path, where only
// a link as the file itself is to be refused.
std::string RealPrivateFolder(const std::string& path, std::size_t ownFolders);

}  // namespace velmo
