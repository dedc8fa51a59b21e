// Telling a network file system from a local one, for the journal a store
// keeps there.
#pragma once

#include <cstdint>

namespace velmo {

// Whether statfs's f_type `type` names a file system whose files several
// hosts share: NFS, SMB/CIFS, AFS, Coda, 9P, Ceph, Lustre and the like.
// SQLite's WAL journal keeps its index in memory that only the processes of
// one host share (https://www.sqlite.org/wal.html), so WAL does not work
// there; a store on such a file system keeps a rollback journal.
bool IsNetworkFileSystemType(uint32_t type);

// Whether the file open on `fd` lies on such a file system; false when
// fstatfs fails.
bool IsOnNetworkFileSystem(int fd);

}  // namespace velmo
