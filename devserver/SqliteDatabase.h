// A thin RAII layer over one SQLite connection for the dev server's state:
// open, execute, prepared statements with bound values. Failures throw
// std::runtime_error naming the failing call and SQLite's message.
#pragma once

#include <cstdint>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace devserver {

class SqliteDatabase {
 public:
  // Opens or creates the database at `path` (":memory:" for one in memory).
  explicit SqliteDatabase(const std::string& path);
  ~SqliteDatabase();
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;

  void Execute(const char* sql);
  // Rows changed by the last INSERT, UPDATE or DELETE.
  int Changes() const;
  int64_t LastInsertRowId() const;
  sqlite3* handle() const { return db_; }
  [[noreturn]] void Fail(const char* call) const;

 private:
  sqlite3* db_ = nullptr;
};

// One prepared statement; Reset() makes it reusable.
class SqliteStatement {
 public:
  SqliteStatement(SqliteDatabase& db, const char* sql);
  ~SqliteStatement();
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  SqliteStatement& Bind(int index, int64_t value);
  SqliteStatement& BindBlob(int index, const std::string& bytes);
  // True while a row is available; false once the statement is done.
  bool Step();
  int64_t ColumnInt(int column) const;
  void Reset();

 private:
  SqliteDatabase& db_;
  sqlite3_stmt* statement_ = nullptr;
};

// BEGIN IMMEDIATE on construction, ROLLBACK unless Commit() ran.
class SqliteTransaction {
 public:
  explicit SqliteTransaction(SqliteDatabase& db);
  ~SqliteTransaction();
  SqliteTransaction(const SqliteTransaction&) = delete;
  SqliteTransaction& operator=(const SqliteTransaction&) = delete;
  void Commit();

 private:
  SqliteDatabase& db_;
  bool open_ = true;
};

}  // namespace devserver
