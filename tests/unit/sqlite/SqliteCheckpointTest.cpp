// The WAL of a store that several connections write at once, on a real
// SQLite file: the checkpoint catches up with the commits and the WAL starts
// again from its beginning, however closely the writers follow each other;
// and a new file takes its schema's page size, while an existing one keeps
// its own. Run under TSan too (label concurrency).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/sqlite/SqliteConnection.h"
#include "tests/support/SqliteFile.h"
#include "tests/support/TempProfile.h"

namespace {

using velmo::SqliteConnection;
using velmo::SqliteError;
using Transaction = SqliteConnection::Transaction;

// One row, bumped by every commit: each commit writes the same one page.
enum Query : std::size_t { kBump };
constexpr const char* kQueries[] = {
    "INSERT INTO counter(id, n) VALUES(1, 1) ON CONFLICT(id) DO UPDATE SET n = n + 1"};
constexpr const char* kCreate = "CREATE TABLE counter(id INTEGER PRIMARY KEY, n INTEGER)";
constexpr int kPageSize = 512;
constexpr velmo::SqliteSchema kSchema = {kCreate,  0, nullptr, 0, kQueries, std::size(kQueries),
                                         kPageSize};
constexpr velmo::SqliteSchema kDefaultPages = {kCreate, 0,        nullptr,
                                               0,       kQueries, std::size(kQueries)};

// The page size in the database header: bytes 16-17, big-endian, 1 for 65536
// (https://www.sqlite.org/fileformat.html, 1.3.2).
int PageSizeOf(const std::string& path) {
  const std::string header = testsupport::ReadFile(path);
  if (header.size() < 100) return -1;
  const int size =
      (static_cast<unsigned char>(header[16]) << 8) | static_cast<unsigned char>(header[17]);
  return size == 1 ? 65536 : size;
}

class StoreCheckpoint : public ::testing::Test {
 protected:
  bool Bump(SqliteConnection& connection, const std::string& path) {
    if (connection.Connect(path, true) != SqliteError::kNone) return false;
    Transaction transaction(connection, Transaction::Kind::kWrite);
    if (transaction.begun() != SqliteError::kNone) return false;
    if (connection.Use(kBump).Run() != SqliteError::kNone) return false;
    return transaction.Commit() == SqliteError::kNone;
  }

  testsupport::TempProfile profile_;
  const std::string path_ = profile_.root() + "/store/counter.db";
};

// Writers in step with each other: each one's commit finds the others
// inside a transaction. A checkpoint that left the frames of a transaction
// still running uncopied never caught up, the WAL never started again and
// grew by a frame at every commit, and every commit past the threshold
// synced. The threshold is in bytes: small pages are checkpointed after as
// many bytes as large ones.
TEST_F(StoreCheckpoint, TheWalStartsAgainWhileSeveralConnectionsWrite) {
  constexpr int kWriters = 4;
  for (const int pageSize : {kPageSize, 4096}) {
    const std::string path = profile_.root() + "/store/" + std::to_string(pageSize) + ".db";
    const velmo::SqliteSchema schema = {kCreate, 0, nullptr, 0, kQueries, std::size(kQueries),
                                        pageSize};
    const int64_t threshold = SqliteConnection::kCheckpointBytes / pageSize;  // frames
    const int commitsEach = static_cast<int>(threshold * 5 / 2 / kWriters);
    {
      SqliteConnection first{schema};
      ASSERT_TRUE(Bump(first, path));
    }
    ASSERT_EQ(PageSizeOf(path), pageSize);
    // Keeps the file open, so that the last writer's close leaves the WAL as
    // the writers left it.
    testsupport::SqliteFile observer(path);
    ASSERT_EQ(observer.Number("SELECT n FROM counter"), 1);

    std::atomic<int> failures{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
      writers.emplace_back([&] {
        SqliteConnection connection{schema};
        for (int i = 0; i < commitsEach; ++i) {
          if (!Bump(connection, path)) failures.fetch_add(1);
        }
      });
    }
    for (std::thread& writer : writers) writer.join();
    EXPECT_EQ(failures.load(), 0) << pageSize;
    EXPECT_EQ(observer.Number("SELECT n FROM counter"), 1 + kWriters * commitsEach) << pageSize;

    struct stat wal {};
    ASSERT_EQ(stat((path + "-wal").c_str(), &wal), 0);
    const int64_t frames = (wal.st_size - 32) / (24 + pageSize);  // WAL header, frame headers
    // Without the restart every commit's frames stay: 5/2 of the threshold.
    // A checkpoint kept off by a busy writer is tried again at the next
    // commit, which on a loaded machine lets the WAL grow a little past it.
    EXPECT_LE(frames, threshold * 3 / 2)
        << kWriters * commitsEach << " commits on pages of " << pageSize;
  }
}

TEST_F(StoreCheckpoint, ANewFileTakesTheSchemasPageSizeAndAnOldOneKeepsItsOwn) {
  {
    SqliteConnection made{kSchema};
    ASSERT_TRUE(Bump(made, path_));
  }
  EXPECT_EQ(PageSizeOf(path_), kPageSize);

  const std::string old = profile_.root() + "/store/old.db";
  {
    SqliteConnection madeWithDefault{kDefaultPages};
    ASSERT_EQ(madeWithDefault.Connect(old, true), SqliteError::kNone);
  }
  const int defaultPages = PageSizeOf(old);
  ASSERT_NE(defaultPages, kPageSize);
  SqliteConnection connection{kSchema};
  ASSERT_EQ(connection.Connect(old, false), SqliteError::kNone);
  EXPECT_EQ(connection.Use(kBump).Run(), SqliteError::kNone);
  connection.Close();
  EXPECT_EQ(PageSizeOf(old), defaultPages);
  EXPECT_EQ(testsupport::SqliteFile(old).Number("SELECT n FROM counter"), 1);
}

}  // namespace
