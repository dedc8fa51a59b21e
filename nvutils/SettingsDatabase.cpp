// SQLite settings file: WAL journal, one statement per write, a short busy
// timeout, and no silent re-creation of a file that is damaged.
#include "nvutils/SettingsDatabase.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "platform/sqlite/SqliteFiles.h"
#include "platform/xdg/XdgPaths.h"

namespace nvutils {
namespace {

constexpr int kBusyTimeoutMs = 2000;

constexpr const char* kSchema =
    "PRAGMA journal_mode=WAL;"
    "CREATE TABLE settings(key TEXT NOT NULL, name TEXT NOT NULL, value,"
    " PRIMARY KEY(key, name)) WITHOUT ROWID;";

// The result for a failed SQLite call. A store that is busy past the
// timeout, failing to read or write, or full may still hold sound values;
// every other failure means the file is no settings store, or it refused.
int32_t FailureFor(int sqliteResult) {
  switch (sqliteResult & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_NOMEM:
    case SQLITE_PROTOCOL:
      return kStoreUnavailable;
    default:
      return kStoreFailed;
  }
}

}  // namespace

SettingsDatabase& SettingsDatabase::Instance() {
  // Never destroyed: other threads may still use it while exit() runs the
  // static destructors.
  static SettingsDatabase* instance = [] {
    static velmo::NeverDestroyed<SettingsDatabase> database;
    std::atexit([] { Instance().CloseForExit(); });
    return &database.get();
  }();
  return *instance;
}

std::string SettingsDatabase::Path() {
  const std::string config = velmo::XdgConfigHome();
  return config.empty() ? std::string() : config + "/velmo/settings.db";
}

void SettingsDatabase::CloseForExit() {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  Disconnect();
  closedForExit_ = true;
}

void SettingsDatabase::Disconnect() {
  sqlite3_finalize(select_);
  sqlite3_finalize(upsert_);
  sqlite3_close(db_);
  select_ = upsert_ = nullptr;
  db_ = nullptr;
  path_.clear();
}

sqlite3* SettingsDatabase::Connect(bool create, int32_t* failure) {
  *failure = kStoreFailed;
  if (updating_) return db_;  // the update's transaction lives on this connection
  if (closedForExit_) return nullptr;
  const std::string path = Path();
  if (path.empty()) return nullptr;
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) {
    if (errno != ENOENT) return nullptr;
    if (!create) {
      *failure = kNoStore;
      return nullptr;
    }
    if (!velmo::CreateDatabaseFile(path, kSchema) || lstat(path.c_str(), &info) != 0) {
      return nullptr;
    }
  }
  if (db_ != nullptr && path == path_ && info.st_dev == device_ && info.st_ino == inode_) return db_;

  Disconnect();
  // Refused before the open: SQLite would lay the frames still in
  // settings.db-wal over a file that another program replaced. The check
  // also refuses, without blocking, anything but a regular file.
  if (velmo::InspectDatabaseFile(path) != velmo::DatabaseFileState::kWhole) return nullptr;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
                      nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  // WAL with synchronous=NORMAL keeps every commit atomic and survives a
  // killed process; only a power loss can drop the latest commits.
  sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
  const unsigned flags = SQLITE_PREPARE_PERSISTENT;
  if (sqlite3_prepare_v3(db, "SELECT value FROM settings WHERE key=?1 AND name=?2", -1, flags,
                         &select_, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v3(db, "INSERT INTO settings(key, name, value) VALUES(?1, ?2, ?3)"
                         " ON CONFLICT(key, name) DO UPDATE SET value = excluded.value",
                         -1, flags, &upsert_, nullptr) != SQLITE_OK) {
    // Preparing reads the schema, which waits for a lock that another
    // process holds; anything else means not a settings database.
    *failure = FailureFor(sqlite3_errcode(db));
    db_ = db;
    Disconnect();
    return nullptr;
  }
  db_ = db;
  path_ = path;
  device_ = info.st_dev;
  inode_ = info.st_ino;
  return db_;
}

namespace {

bool ColumnValue(sqlite3_stmt* statement, int column, SettingValue* value) {
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_BLOB:
    case SQLITE_TEXT: {
      value->kind = sqlite3_column_type(statement, column) == SQLITE_BLOB ? ValueKind::Binary
                                                                          : ValueKind::Text;
      const void* bytes = sqlite3_column_blob(statement, column);
      const int size = sqlite3_column_bytes(statement, column);
      value->bytes.assign(bytes != nullptr ? static_cast<const char*>(bytes) : "",
                          static_cast<std::size_t>(size));
      return true;
    }
    case SQLITE_INTEGER: {
      const sqlite3_int64 number = sqlite3_column_int64(statement, column);
      if (number < 0 || number > 0xFFFFFFFFll) return false;
      value->kind = ValueKind::Number;
      value->number = static_cast<uint32_t>(number);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

int32_t SettingsDatabase::Read(const std::string& key, const std::string& name,
                               SettingValue* value) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  int32_t failure = kStoreFailed;
  if (Connect(false, &failure) == nullptr) return failure;
  sqlite3_bind_text(select_, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
  sqlite3_bind_text(select_, 2, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
  const int step = sqlite3_step(select_);
  int32_t result;
  if (step == SQLITE_ROW) {
    result = ColumnValue(select_, 0, value) ? kOk : kWrongKind;
  } else if (step == SQLITE_DONE) {
    result = kNotFound;
  } else {
    result = FailureFor(step);
  }
  sqlite3_reset(select_);
  sqlite3_clear_bindings(select_);
  return result;
}

int32_t SettingsDatabase::Write(const std::string& key, const std::string& name,
                                const SettingValue& value) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  int32_t failure = kStoreFailed;
  if (Connect(true, &failure) == nullptr) return failure;
  sqlite3_bind_text(upsert_, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
  sqlite3_bind_text(upsert_, 2, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
  switch (value.kind) {
    case ValueKind::Binary:
      sqlite3_bind_blob(upsert_, 3, value.bytes.data(), static_cast<int>(value.bytes.size()),
                        SQLITE_STATIC);
      break;
    case ValueKind::Text:
      sqlite3_bind_text(upsert_, 3, value.bytes.data(), static_cast<int>(value.bytes.size()),
                        SQLITE_STATIC);
      break;
    case ValueKind::Number:
      sqlite3_bind_int64(upsert_, 3, value.number);
      break;
  }
  const int step = sqlite3_step(upsert_);
  sqlite3_reset(upsert_);
  sqlite3_clear_bindings(upsert_);
  return step == SQLITE_DONE ? kOk : FailureFor(step);
}

int32_t SettingsDatabase::List(std::vector<SettingEntry>* entries, std::size_t* skipped) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  *skipped = 0;
  int32_t failure = kStoreFailed;
  sqlite3* db = Connect(false, &failure);
  if (db == nullptr) return failure;
  sqlite3_stmt* statement = nullptr;
  const int prepared = sqlite3_prepare_v2(
      db, "SELECT key, name, value FROM settings ORDER BY key, name", -1, &statement, nullptr);
  if (prepared != SQLITE_OK) return FailureFor(prepared);
  int step;
  while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
    // The schema asks for text keys and names, but another program may
    // have written any row; sqlite3_column_text gives null for a NULL.
    SettingEntry entry;
    const auto* key = sqlite3_column_type(statement, 0) == SQLITE_TEXT
                          ? reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))
                          : nullptr;
    const auto* name = sqlite3_column_type(statement, 1) == SQLITE_TEXT
                           ? reinterpret_cast<const char*>(sqlite3_column_text(statement, 1))
                           : nullptr;
    if (key == nullptr || name == nullptr || !ColumnValue(statement, 2, &entry.value)) {
      ++*skipped;
      continue;
    }
    entry.key.assign(key, static_cast<std::size_t>(sqlite3_column_bytes(statement, 0)));
    entry.name.assign(name, static_cast<std::size_t>(sqlite3_column_bytes(statement, 1)));
    entries->push_back(std::move(entry));
  }
  sqlite3_finalize(statement);
  return step == SQLITE_DONE ? kOk : FailureFor(step);
}

int32_t SettingsDatabase::BeginUpdate() {
  std::unique_lock<std::recursive_mutex> hold(mutex_);
  if (updating_) return kBadArguments;  // updates do not nest
  int32_t failure = kStoreFailed;
  sqlite3* db = Connect(false, &failure);
  if (db == nullptr) return failure;
  // Waits up to the busy timeout for another connection's write lock.
  const int begun = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (begun != SQLITE_OK) return FailureFor(begun);
  updating_ = true;
  hold.release();  // held until EndUpdate
  return kOk;
}

int32_t SettingsDatabase::EndUpdate() noexcept {
  // Only the thread of the open update holds the mutex; for it the lock is
  // re-entered. Any other thread fails here, or finds no update open.
  if (!mutex_.try_lock()) return kBadArguments;
  if (!updating_) {
    mutex_.unlock();
    return kBadArguments;
  }
  updating_ = false;
  const int committed = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  // A failed commit may leave the transaction open; none of it is kept.
  if (committed != SQLITE_OK && sqlite3_get_autocommit(db_) == 0) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  mutex_.unlock();  // the one taken above
  mutex_.unlock();  // BeginUpdate's
  return committed == SQLITE_OK ? kOk : FailureFor(committed);
}

}  // namespace nvutils
