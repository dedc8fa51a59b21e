// SQLite files that hold their schema from the moment they appear under their
// name, and the check a file must pass before it is opened.
#pragma once

#include <string>

namespace velmo {

// Creates the database `path` with `schema` (SQL run on the new file), and
// its folder as a private one. The file is built under a temporary name
// beside it and linked into place, so that every file under the final name
// holds the schema: a file there without it is damage, never a database
// still being created. True when `path` then names this file, or one that
// another process placed there meanwhile.
bool CreateDatabaseFile(const std::string& path, const char* schema);

// Whether the file open for reading on `fd` is a regular file that starts
// like an SQLite database and holds whole pages; anything else (a FIFO, a
// device, a folder) is damage. A damaged file must never be opened: SQLite
// would lay the frames still in its "-wal" file over whatever it finds
// under the name, so a file overwritten by another program could look
// sound. Open the file with O_NONBLOCK, so that a FIFO does not wait for a
// writer, and with O_NOFOLLOW.
bool IsWholeDatabaseFile(int fd);

}  // namespace velmo
