// Network file systems by their statfs magic numbers, as <linux/magic.h> and
// the file systems' own sources define them.
#include "platform/sqlite/SqliteFileSystem.h"

#include <sys/vfs.h>

namespace velmo {

bool IsNetworkFileSystemType(uint32_t type) {
  switch (type) {
    case 0x6969:      // NFS_SUPER_MAGIC, every NFS version
    case 0x517B:      // SMB_SUPER_MAGIC, smbfs
    case 0xFF534D42:  // CIFS_SUPER_MAGIC
    case 0xFE534D42:  // SMB2_SUPER_MAGIC, the SMB2/3 client
    case 0x564C:      // NCP_SUPER_MAGIC, NetWare
    case 0x5346414F:  // AFS_SUPER_MAGIC
    case 0x6B414653:  // AFS_FS_MAGIC, kAFS
    case 0x73757245:  // CODA_SUPER_MAGIC
    case 0x01021997:  // V9FS_MAGIC, 9P (virtual machines' shared folders)
    case 0x00C36400:  // CEPH_SUPER_MAGIC
    case 0x0BD00BD0:  // LL_SUPER_MAGIC, Lustre
    case 0x47504653:  // GPFS_SUPER_MAGIC
    case 0x01161970:  // GFS2_MAGIC, a disk that several hosts share
    case 0x7461636F:  // OCFS2_SUPER_MAGIC, the same
    case 0x20030528:  // ORANGEFS_SUPER_MAGIC
      return true;
    default:
      return false;
  }
}

bool IsOnNetworkFileSystem(int fd) {
  struct statfs info {};
  // f_type is a signed word: CIFS's number is negative where it is 32 bits.
  return fstatfs(fd, &info) == 0 && IsNetworkFileSystemType(static_cast<uint32_t>(info.f_type));
}

}  // namespace velmo
