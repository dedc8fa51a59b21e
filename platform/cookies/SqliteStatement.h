// Pieces of the SQLite cookie store shared by its files: the row layout of
// the cookies table, prepared statements and transactions.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>

#include "platform/cookies/CookieRules.h"
#include "platform/cookies/CookieStore.h"

namespace velmo {
namespace sqlitestore {

constexpr int kBusyTimeoutMs = 5000;

// Outcome of SqliteCookieJar::Connect for a read when no store file exists
// yet.
constexpr uint32_t kNoStoreYet = 0xFFFFFFFFu;

// The columns every query of whole cookies reads, in CookieFromRow's order.
constexpr const char* kColumns =
    "SELECT domain, path, name, value, host_only, secure, http_only, expires, created,"
    " last_access FROM cookies";

inline uint32_t ErrorFor(int sqliteResult) {
  switch (sqliteResult & 0xFF) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_ERROR:  // a database without the cookies table
      return kCookieErrorStoreDamaged;
    default:
      return kCookieErrorStoreFailed;
  }
}

inline int Exec(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// A prepared statement in use: reset and unbound when the scope ends.
class Statement {
 public:
  explicit Statement(sqlite3_stmt* statement) : statement_(statement) {}
  ~Statement() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  void Text(int index, const std::string& text) {
    sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
  }
  void Integer(int index, int64_t value) { sqlite3_bind_int64(statement_, index, value); }
  void Slot(const CookieSlot& slot) {
    Text(1, std::get<0>(slot));
    Text(2, std::get<1>(slot));
    Text(3, std::get<2>(slot));
  }
  int Step() { return sqlite3_step(statement_); }
  // Steps to the end; SQLITE_DONE when every step succeeded.
  int Run() {
    int step;
    while ((step = Step()) == SQLITE_ROW) {
    }
    return step;
  }

  std::string ColumnText(int column) {
    const unsigned char* text = sqlite3_column_text(statement_, column);
    const int size = sqlite3_column_bytes(statement_, column);
    return text == nullptr
               ? std::string()
               : std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
  }
  int64_t ColumnInteger(int column) { return sqlite3_column_int64(statement_, column); }

 private:
  sqlite3_stmt* statement_;
};

inline StoredCookie CookieFromRow(Statement& row) {
  StoredCookie stored;
  Cookie& cookie = stored.cookie;
  cookie.domain = row.ColumnText(0);
  cookie.path = row.ColumnText(1);
  cookie.name = row.ColumnText(2);
  cookie.value = row.ColumnText(3);
  cookie.includeSubdomains = row.ColumnInteger(4) == 0;
  cookie.secure = row.ColumnInteger(5) != 0;
  cookie.httpOnly = row.ColumnInteger(6) != 0;
  cookie.expires = row.ColumnInteger(7);
  stored.created = row.ColumnInteger(8);
  stored.lastAccess = row.ColumnInteger(9);
  return stored;
}

// A transaction that is rolled back unless it was committed, also when an
// exception (an allocation failure) leaves its scope.
class Transaction {
 public:
  Transaction(sqlite3* db, const char* begin) : db_(db), begun_(Exec(db, begin)) {}
  ~Transaction() {
    if (begun_ == SQLITE_OK && !committed_) Exec(db_, "ROLLBACK");
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  int begun() const { return begun_; }
  // SQLITE_DONE when committed, else the failure.
  int Commit() {
    const int result = Exec(db_, "COMMIT");
    committed_ = result == SQLITE_OK;
    return committed_ ? SQLITE_DONE : result;
  }

 private:
  sqlite3* db_;
  int begun_;
  bool committed_ = false;
};

}  // namespace sqlitestore
}  // namespace velmo
