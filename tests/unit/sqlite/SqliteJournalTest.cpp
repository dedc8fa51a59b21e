// The journal a store keeps: WAL on a local disk, a rollback journal on a
// network file system, where WAL's shared memory does not reach the other
// hosts. Network file systems are told by their statfs numbers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <iterator>
#include <string>

#include "platform/sqlite/SqliteConnection.h"
#include "platform/sqlite/SqliteFileSystem.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempProfile.h"

namespace {

using velmo::SqliteConnection;
using velmo::SqliteError;

TEST(NetworkFileSystems, AreToldByTheirStatfsNumbers) {
  const struct {
    const char* name;
    uint32_t type;
    bool network;
  } cases[] = {
      {"NFS", 0x6969, true},
      {"smbfs", 0x517B, true},
      {"CIFS", 0xFF534D42, true},
      {"SMB2/3", 0xFE534D42, true},
      {"AFS", 0x5346414F, true},
      {"kAFS", 0x6B414653, true},
      {"Coda", 0x73757245, true},
      {"9P", 0x01021997, true},
      {"Ceph", 0x00C36400, true},
      {"Lustre", 0x0BD00BD0, true},
      {"ext4", 0xEF53, false},
      {"tmpfs", 0x01021994, false},
      {"btrfs", 0x9123683E, false},
      {"XFS", 0x58465342, false},
      {"overlayfs", 0x794C7630, false},
      // Local FUSE file systems (NTFS, archives) are the most common ones.
      {"FUSE", 0x65735546, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(velmo::IsNetworkFileSystemType(c.type), c.network) << c.name;
  }
}

enum Query : std::size_t { kInsert, kNames };
constexpr const char* kQueries[] = {"INSERT INTO items(name) VALUES(?1)",
                                    "SELECT group_concat(name, ' ') FROM items"};
constexpr velmo::SqliteSchema kSchema = {
    "CREATE TABLE items(name TEXT NOT NULL)", 1, nullptr, 0, kQueries, std::size(kQueries)};

// Byte 18 of the database header: 1 for a rollback journal, 2 for WAL
// (https://www.sqlite.org/fileformat.html, 1.3.5).
int JournalFormat(const std::string& path) {
  const std::string header = testsupport::ReadFile(path);
  return header.size() >= 100 ? header[18] : -1;
}

bool OnNetworkFileSystem(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const bool network = fd >= 0 && velmo::IsOnNetworkFileSystem(fd);
  if (fd >= 0) close(fd);
  return network;
}

class StoreJournal : public ::testing::Test {
 protected:
  void Insert(SqliteConnection& connection, const std::string& name) {
    ASSERT_EQ(connection.Connect(path_, true), SqliteError::kNone);
    SqliteConnection::Statement insert = connection.Use(kInsert);
    insert.Text(1, name);
    EXPECT_EQ(insert.Run(), SqliteError::kNone) << name;
  }
  std::string Names(SqliteConnection& connection) {
    EXPECT_EQ(connection.Connect(path_, false), SqliteError::kNone);
    SqliteConnection::Statement names = connection.Use(kNames);
    return names.Next() ? names.ColumnText(0) : "(failed)";
  }

  testsupport::TempProfile profile_;
  const std::string path_ = profile_.root() + "/store/items.db";
};

TEST_F(StoreJournal, ANewStoreOnALocalDiskKeepsAWalJournal) {
  SqliteConnection connection{kSchema};
  Insert(connection, "a");
  if (OnNetworkFileSystem(path_)) GTEST_SKIP() << "the test folder is on a network file system";
  EXPECT_EQ(JournalFormat(path_), 2);
  EXPECT_EQ(access((path_ + "-wal").c_str(), F_OK), 0) << "in use while the connection is open";
}

// A store of a rollback journal, as one made on a network file system, is
// used as it is, by two connections at once, and stays one.
TEST_F(StoreJournal, AStoreOfARollbackJournalKeepsIt) {
  {
    SqliteConnection maker{kSchema};
    Insert(maker, "a");
  }
  const testsupport::ProcessResult made =
      testsupport::RunProcess({"sqlite3", path_, "PRAGMA journal_mode=DELETE"});
  ASSERT_EQ(made.out, "delete\n") << made.err;
  SqliteConnection first{kSchema};
  SqliteConnection second{kSchema};
  Insert(first, "b");
  Insert(second, "c");
  EXPECT_EQ(Names(first), "a b c");
  EXPECT_EQ(Names(second), "a b c");
  EXPECT_EQ(JournalFormat(path_), 1);
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    EXPECT_NE(access((path_ + suffix).c_str(), F_OK), 0) << suffix;
  }
}

}  // namespace
