// SQLite files that hold their schema from the moment they appear under their
// name, and the checks a file must pass before it is opened.
#pragma once

#include <sys/stat.h>

#include <string>

namespace velmo {

// Creates the database `path` with `schema` (SQL run on the new file), and
// its folder as a private one. The file is built under a temporary name
// beside it and linked into place, so that every file under the final name
// holds the schema: a file there without it is damage, never a database
// still being created. It is a WAL database from its first moment, except
// on a network file system (IsOnNetworkFileSystem), where it keeps SQLite's
// default rollback journal. Its pages are `pageSize` bytes (0: SQLite's
// default). True when `path` then names this file, or one that another
// process placed there meanwhile.
bool CreateDatabaseFile(const std::string& path, const char* schema, int pageSize);

// Whether `info` describes a file of the user's own, as a store file and
// each of SQLite's files beside it must be: a regular file that the user
// owns, with no second name, and writable by neither group nor others. A
// file that another user owns, can write or holds a hard link to (made
// while the folder was open to others, or before the folder was made
// private) would let that user read the store or choose what it holds.
bool IsOwnStoreFile(const struct stat& info);
// The same for the user `user` (IsOwnStoreFile's is the effective user).
bool IsStoreFileOf(const struct stat& info, uid_t user);

// Whether each of SQLite's files beside the database `path` ("-wal",
// "-shm", "-journal") is missing or a file of the user's own. SQLite would
// lay a journal or WAL file that it finds over the database: one planted by
// another user could write any page.
bool AreOwnJournalFiles(const std::string& path);

// Whether the file open for reading on `fd` is a regular file that starts
// like an SQLite database and holds whole pages; anything else (a FIFO, a
// device, a folder) is damage. A damaged file must never be opened: SQLite
// would lay the frames still in its "-wal" file over whatever it finds
// under the name, so a file overwritten by another program could look
// sound. Open the file with O_NONBLOCK, so that a FIFO does not wait for a
// writer, and with O_NOFOLLOW.
bool IsWholeDatabaseFile(int fd);

}  // namespace velmo
