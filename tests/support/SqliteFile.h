// A SQLite file opened as another program would open it, for tests that
// seed or inspect a store behind the library's back: statements checked as
// test expectations.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <string>

namespace testsupport {

class SqliteFile {
 public:
  explicit SqliteFile(const std::string& path) {
    EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK) << path;
  }
  ~SqliteFile() { sqlite3_close(db_); }
  SqliteFile(const SqliteFile&) = delete;
  SqliteFile& operator=(const SqliteFile&) = delete;

  // Runs `sql`, one or more statements.
  void Exec(const std::string& sql) {
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
        << (message != nullptr ? message : "");
    sqlite3_free(message);
  }
  // The first column of the first row of `sql`, or -1 without a row.
  int64_t Number(const std::string& sql) {
    sqlite3_stmt* query = nullptr;
    int64_t number = -1;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &query, nullptr), SQLITE_OK) << sql;
    if (sqlite3_step(query) == SQLITE_ROW) number = sqlite3_column_int64(query, 0);
    sqlite3_finalize(query);
    return number;
  }

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace testsupport
