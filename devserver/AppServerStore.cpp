// Users, sequence numbers and statistics of the application server, in SQLite.
#include "devserver/AppServerStore.h"

#include <stdexcept>

namespace devserver {

namespace {

// AUTOINCREMENT: a user id is never handed out twice, even after the row is
// gone; ids start at 1.
constexpr const char* kSchema = R"sql(
PRAGMA journal_mode = WAL;
PRAGMA synchronous = NORMAL;
CREATE TABLE IF NOT EXISTS users (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  registered_at INTEGER NOT NULL,
  registration BLOB NOT NULL,
  max_sequence INTEGER NOT NULL,
  statistics_count INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS seen_sequences (
  user_id INTEGER NOT NULL,
  sequence INTEGER NOT NULL,
  PRIMARY KEY (user_id, sequence)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS statistics (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL,
  sequence INTEGER NOT NULL,
  received_at INTEGER NOT NULL,
  payload BLOB NOT NULL
);
CREATE INDEX IF NOT EXISTS statistics_by_user ON statistics (user_id);
)sql";

// User ids are uint32_t in this class while SQLite hands out 64-bit row ids; Register checks
// against this bound before it narrows one.
constexpr int64_t kLargestUserId = 0xFFFFFFFF;

}  // namespace

// Compiled once and reused through Fresh. The store builds these after kSchema has run, because
// SQLite can compile a statement only against tables that exist.
struct AppServerStore::Statements {
  explicit Statements(SqliteDatabase& db)
      : maxSequence(db, "SELECT max_sequence FROM users WHERE id = ?1"),
        setMaxSequence(db, "UPDATE users SET max_sequence = ?2 WHERE id = ?1"),
        markSeen(db, "INSERT OR IGNORE INTO seen_sequences (user_id, sequence) VALUES (?1, ?2)"),
        forgetOld(db, "DELETE FROM seen_sequences WHERE user_id = ?1 AND sequence <= ?2"),
        addUser(db,
                "INSERT INTO users (registered_at, registration, max_sequence) VALUES (?1, ?2, ?3)"),
        addStatistics(db,
                      "INSERT INTO statistics (user_id, sequence, received_at, payload) "
                      "VALUES (?1, ?2, ?3, ?4)"),
        countStatistics(db,
                        "UPDATE users SET statistics_count = statistics_count + 1 WHERE id = ?1 "
                        "RETURNING statistics_count") {}

  SqliteStatement maxSequence;
  SqliteStatement setMaxSequence;
  SqliteStatement markSeen;
  SqliteStatement forgetOld;
  SqliteStatement addUser;
  SqliteStatement addStatistics;
  SqliteStatement countStatistics;
};

namespace {

// Statements are reset before each use, so one left mid-way by an exception
// never holds the next use up.
SqliteStatement& Fresh(SqliteStatement& statement) {
  statement.Reset();
  return statement;
}

}  // namespace

AppServerStore::AppServerStore(const std::string& path) : db_(path) {
  db_.Execute(kSchema);
  statements_ = std::make_unique<Statements>(db_);
}

// Defined here, where Statements is complete: the header only declares it, and unique_ptr needs
// the full type to delete it.
AppServerStore::~AppServerStore() = default;

// Caller holds mutex_ inside a transaction.
Admission AppServerStore::AdmitSequence(uint32_t userId, uint32_t sequence) {
  // With a highest number of 5000, 3977 is 1023 below and still inside the window, while 3976 is
  // 1024 below and counts as replayed. Inside the window, seen_sequences decides.
  SqliteStatement& lookup = Fresh(statements_->maxSequence).Bind(1, userId);
  if (!lookup.Step()) return Admission::kUnknownUser;
  const int64_t highest = lookup.ColumnInt(0);
  lookup.Reset();
  if (sequence > highest) {
    Fresh(statements_->setMaxSequence).Bind(1, userId).Bind(2, sequence).Step();
    // Numbers that have dropped out of the window are refused by distance alone, so their rows can
    // go. For sequence 5000, rows up to 3976 are deleted. The subtraction is done in 64 bits:
    // sequence 10 gives -1014 and deletes nothing, where 32-bit unsigned arithmetic would wrap to
    // a huge bound.
    Fresh(statements_->forgetOld)
        .Bind(1, userId)
        .Bind(2, int64_t{sequence} - kSequenceWindow)
        .Step();
  } else if (highest - sequence >= kSequenceWindow) {
    return Admission::kReplayed;
  }
  // The primary key turns a repeated number into an ignored insert that changes no row. Changes
  // reports on the latest insert, so no other write may come between these two lines.
  Fresh(statements_->markSeen).Bind(1, userId).Bind(2, sequence).Step();
  return db_.Changes() == 0 ? Admission::kReplayed : Admission::kAccepted;
}

// Only a replayed number stops a registration: id 0 skips admission, and an unknown id goes on to
// a new user just as an accepted one does.
Admission AppServerStore::Register(uint32_t requestUserId, uint32_t sequence,
                                   const std::string& payload, int64_t receivedAt,
                                   uint32_t* newUserId) {
  std::lock_guard<std::mutex> lock(mutex_);
  SqliteTransaction transaction(db_);
  // An unknown id may be a user of a database that is gone: it registers anew.
  if (requestUserId != 0 && AdmitSequence(requestUserId, sequence) == Admission::kReplayed) {
    return Admission::kReplayed;
  }
  Fresh(statements_->addUser).Bind(1, receivedAt).BindBlob(2, payload).Bind(3, sequence).Step();
  const int64_t id = db_.LastInsertRowId();
  // Thrown before Commit, and before the cast could cut the id down to a different number.
  if (id <= 0 || id > kLargestUserId) throw std::runtime_error("user ids are exhausted");
  // Without this row a repeat of the same number under the new id would be accepted: it equals
  // max_sequence, so its distance is 0, and nothing would show it as seen.
  Fresh(statements_->markSeen).Bind(1, id).Bind(2, sequence).Step();
  // The id is handed to the caller only after the commit, so a throwing Commit leaves *newUserId
  // untouched.
  transaction.Commit();
  *newUserId = static_cast<uint32_t>(id);
  return Admission::kAccepted;
}

Admission AppServerStore::AddStatistics(uint32_t userId, uint32_t sequence,
                                        const std::string& payload, int64_t receivedAt,
                                        int64_t* storedCount) {
  std::lock_guard<std::mutex> lock(mutex_);
  SqliteTransaction transaction(db_);
  const Admission admission = AdmitSequence(userId, sequence);
  if (admission != Admission::kAccepted) return admission;
  // The payload row and the user's counter change in one transaction, which keeps statistics_count
  // equal to the rows stored.
  Fresh(statements_->addStatistics)
      .Bind(1, userId)
      .Bind(2, sequence)
      .Bind(3, receivedAt)
      .BindBlob(4, payload)
      .Step();
  SqliteStatement& count = Fresh(statements_->countStatistics).Bind(1, userId);
  *storedCount = count.Step() ? count.ColumnInt(0) : 0;
  // RETURNING leaves the UPDATE active after its row is read, and SQLite refuses to commit while a
  // write statement is running.
  count.Reset();
  transaction.Commit();
  return Admission::kAccepted;
}

Admission AppServerStore::AdmitRequest(uint32_t userId, uint32_t sequence) {
  // Ids start at 1, so AdmitSequence would report 0 as an unknown user.
  if (userId == 0) return Admission::kAccepted;
  std::lock_guard<std::mutex> lock(mutex_);
  SqliteTransaction transaction(db_);
  const Admission admission = AdmitSequence(userId, sequence);
  if (admission == Admission::kAccepted) transaction.Commit();
  return admission;
}

}  // namespace devserver
