// The connection the stores share, on a real SQLite file: how transactions
// end on every path (commit, scope left, exception, the connection closed
// under them, as at exit), the transaction statements after a failure, and
// persistent statements that start afresh at each use, and the look for
// commits that takes no lock.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/sqlite/SqliteConnection.h"
#include "tests/support/TempProfile.h"

namespace {

using velmo::SqliteConnection;
using velmo::SqliteError;
using Statement = SqliteConnection::Statement;
using Transaction = SqliteConnection::Transaction;

enum Query : std::size_t { kInsert, kNames };
constexpr const char* kQueries[] = {"INSERT INTO items(name) VALUES(?1)",
                                    "SELECT name FROM items ORDER BY name"};
constexpr velmo::SqliteSchema kSchema = {
    "CREATE TABLE items(name TEXT NOT NULL)", 1, nullptr, 0, kQueries, std::size(kQueries)};

class StoreConnection : public ::testing::Test {
 protected:
  StoreConnection() { EXPECT_EQ(connection_.Connect(path_, true), SqliteError::kNone); }

  void Insert(const std::string& name) {
    Statement insert = connection_.Use(kInsert);
    insert.Text(1, name);
    EXPECT_EQ(insert.Run(), SqliteError::kNone) << name;
  }
  std::string Names() {
    EXPECT_EQ(connection_.Connect(path_, false), SqliteError::kNone);
    Statement names = connection_.Use(kNames);
    std::string all;
    while (names.Next()) all += names.ColumnText(0) + " ";
    EXPECT_EQ(names.error(), SqliteError::kNone);
    return all;
  }

  testsupport::TempProfile profile_;
  const std::string path_ = profile_.root() + "/store/items.db";
  SqliteConnection connection_{kSchema};
};

TEST_F(StoreConnection, ATransactionKeepsItsRowsOnlyWhenCommitted) {
  struct Case {
    const char* name;
    void (*end)(Transaction& transaction);
    bool kept;
  };
  const Case cases[] = {
      {"committed", [](Transaction& t) { EXPECT_EQ(t.Commit(), SqliteError::kNone); }, true},
      {"left", [](Transaction&) {}, false},
      {"thrown", [](Transaction&) { throw std::runtime_error("out of memory"); }, false},
  };
  std::string expected;
  for (const Case& c : cases) {
    try {
      Transaction transaction(connection_, Transaction::Kind::kWrite);
      ASSERT_EQ(transaction.begun(), SqliteError::kNone) << c.name << ": one is still open";
      Insert(c.name);
      c.end(transaction);
    } catch (const std::runtime_error&) {
    }
    if (c.kept) expected += std::string(c.name) + " ";
    EXPECT_EQ(Names(), expected) << c.name;
  }
}

// A store closes its connection at exit while the thread that called exit()
// may be inside an update: the close ends the transaction, whose commit then
// fails and keeps nothing, and the next use opens the file again.
TEST_F(StoreConnection, ATransactionOfAClosedConnectionKeepsNothing) {
  std::optional<Transaction> update;
  update.emplace(connection_, Transaction::Kind::kWrite);
  ASSERT_EQ(update->begun(), SqliteError::kNone);
  Insert("lost");
  connection_.Close();
  EXPECT_FALSE(connection_.IsOpen());
  EXPECT_EQ(update->Commit(), SqliteError::kFailed);
  update.reset();
  EXPECT_EQ(Names(), "");
  Insert("kept");
  EXPECT_EQ(Names(), "kept ");
}

// BEGIN and COMMIT are statements kept with the connection: one that failed
// because another connection held the write lock serves again once it is
// released, and a transaction begun while another is open on the same
// connection is refused without ending the first.
TEST_F(StoreConnection, TransactionStatementsServeAgainAfterAFailure) {
  SqliteConnection other{kSchema};
  ASSERT_EQ(other.Connect(path_, false), SqliteError::kNone);
  connection_.WaitForLocks(false);
  {
    Transaction holder(other, Transaction::Kind::kWrite);
    ASSERT_EQ(holder.begun(), SqliteError::kNone);
    for (int attempt = 0; attempt < 2; ++attempt) {
      Transaction refused(connection_, Transaction::Kind::kWrite);
      EXPECT_EQ(refused.begun(), SqliteError::kUnavailable) << "attempt " << attempt;
      EXPECT_EQ(refused.Commit(), SqliteError::kFailed);
    }
  }
  {
    Transaction update(connection_, Transaction::Kind::kWrite);
    ASSERT_EQ(update.begun(), SqliteError::kNone);
    Insert("first");
    Transaction nested(connection_, Transaction::Kind::kRead);
    EXPECT_NE(nested.begun(), SqliteError::kNone);
    EXPECT_EQ(update.Commit(), SqliteError::kNone);
  }
  Transaction again(connection_, Transaction::Kind::kWrite);
  ASSERT_EQ(again.begun(), SqliteError::kNone);
  Insert("second");
  EXPECT_EQ(again.Commit(), SqliteError::kNone);
  EXPECT_EQ(Names(), "first second ");
}

TEST_F(StoreConnection, AStatementLeftBeforeItsLastRowStartsAfreshAtItsNextUse) {
  for (const char* name : {"a", "b", "c"}) Insert(name);
  for (int use = 0; use < 2; ++use) {
    Statement names = connection_.Use(kNames);
    ASSERT_TRUE(names.Next());
    EXPECT_EQ(names.ColumnText(0), "a") << "use " << use;
  }
  EXPECT_EQ(Names(), "a b c ");
}

}  // namespace

// The look for commits that needs no lock: reads leave it true, a commit of
// another connection makes it false until the next mark, and a closed
// connection cannot tell.
TEST_F(StoreConnection, TheMarkShowsEveryCommitOfAnotherConnection) {
  Insert("a");
  EXPECT_EQ(Names(), "a ");
  connection_.MarkCommits();
  EXPECT_TRUE(connection_.SeesNoCommitSinceMark());
  EXPECT_EQ(Names(), "a ");
  EXPECT_TRUE(connection_.SeesNoCommitSinceMark()) << "a read is no commit";

  SqliteConnection other{kSchema};
  ASSERT_EQ(other.Connect(path_, false), SqliteError::kNone);
  for (const std::string name : {"b", "c"}) {  // bound without a copy: outlives the step
    Statement insert = other.Use(kInsert);
    insert.Text(1, name);
    ASSERT_EQ(insert.Run(), SqliteError::kNone);
    EXPECT_FALSE(connection_.SeesNoCommitSinceMark()) << name;
    connection_.MarkCommits();
    EXPECT_TRUE(connection_.SeesNoCommitSinceMark()) << name;
  }
  EXPECT_EQ(Names(), "a b c ");

  connection_.Close();
  EXPECT_FALSE(connection_.SeesNoCommitSinceMark());
}

TEST(StoreConnectionJournal, AFileWithARollbackJournalIsNeverMarkedAndGainsNoSharedMemoryFile) {
  // A file another program turned to a rollback journal, as the store's own
  // files are on a network file system.
  testsupport::TempProfile profile;
  const std::string path = profile.root() + "/store/items.db";
  {
    SqliteConnection creator{kSchema};
    ASSERT_EQ(creator.Connect(path, true), SqliteError::kNone);
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);

  SqliteConnection connection{kSchema};
  ASSERT_EQ(connection.Connect(path, false), SqliteError::kNone);
  Statement names = connection.Use(kNames);
  while (names.Next()) {
  }
  connection.MarkCommits();
  EXPECT_FALSE(connection.SeesNoCommitSinceMark()) << "without a wal-index it cannot tell";
  struct stat info {};
  EXPECT_NE(lstat((path + "-shm").c_str(), &info), 0) << "a -shm file appeared";
}
