// SQLite connection, statements and transactions for the dev server.
#include "devserver/SqliteDatabase.h"

#include <sqlite3.h>

#include <stdexcept>

namespace devserver {

SqliteDatabase::SqliteDatabase(const std::string& path) {
  // NOMUTEX turns off SQLite's own locking of the connection, so callers must keep it to one
  // thread at a time.
  if (sqlite3_open_v2(path.c_str(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    // A failed open usually still yields a handle. Its message is copied before the close frees
    // it, and the close happens here because a throwing constructor never reaches the destructor.
    const std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    throw std::runtime_error("cannot open database " + path + ": " + message);
  }
  // A lock held by another connection is waited for up to 5000 ms before the call fails.
  sqlite3_busy_timeout(db_, 5000);
}

// sqlite3_close refuses while statements are unfinalized, so each SqliteStatement must be
// destroyed first.
SqliteDatabase::~SqliteDatabase() { sqlite3_close(db_); }

void SqliteDatabase::Fail(const char* call) const {
  throw std::runtime_error(std::string(call) + ": " + sqlite3_errmsg(db_));
}

void SqliteDatabase::Execute(const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    const std::string text = message != nullptr ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    throw std::runtime_error(std::string("sqlite3_exec: ") + text);
  }
}

int SqliteDatabase::Changes() const { return sqlite3_changes(db_); }

int64_t SqliteDatabase::LastInsertRowId() const { return sqlite3_last_insert_rowid(db_); }

SqliteStatement::SqliteStatement(SqliteDatabase& db, const char* sql) : db_(db) {
  if (sqlite3_prepare_v2(db.handle(), sql, -1, &statement_, nullptr) != SQLITE_OK) {
    db.Fail("sqlite3_prepare_v2");
  }
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(statement_); }

SqliteStatement& SqliteStatement::Bind(int index, int64_t value) {
  if (sqlite3_bind_int64(statement_, index, value) != SQLITE_OK) db_.Fail("sqlite3_bind_int64");
  return *this;
}

SqliteStatement& SqliteStatement::BindBlob(int index, const std::string& bytes) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's string may change or go away
  // before Step.
  if (sqlite3_bind_blob64(statement_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT) !=
      SQLITE_OK) {
    db_.Fail("sqlite3_bind_blob64");
  }
  return *this;
}

bool SqliteStatement::Step() {
  const int result = sqlite3_step(statement_);
  if (result == SQLITE_ROW) return true;
  if (result == SQLITE_DONE) return false;
  db_.Fail("sqlite3_step");
}

int64_t SqliteStatement::ColumnInt(int column) const {
  return sqlite3_column_int64(statement_, column);
}

void SqliteStatement::Reset() {
  // The result only repeats an error Step has already thrown. Bindings survive a reset, hence the
  // separate clear, which leaves them NULL.
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
}

SqliteTransaction::SqliteTransaction(SqliteDatabase& db) : db_(db) {
  db_.Execute("BEGIN IMMEDIATE");
}

SqliteTransaction::~SqliteTransaction() {
  // Calls SQLite directly because Execute can throw, which in a destructor would end the program.
  if (open_) sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void SqliteTransaction::Commit() {
  // If COMMIT fails, Execute throws with open_ still true, and the destructor rolls back.
  db_.Execute("COMMIT");
  open_ = false;
}

}  // namespace devserver
