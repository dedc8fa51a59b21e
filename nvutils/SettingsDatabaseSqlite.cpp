// The settings file on SQLite: one table of values by key and name, through
// the connection that every store of the system shares.
#include "nvutils/SettingsDatabase.h"

#include <iterator>
#include <optional>
#include <utility>

#include "platform/sqlite/SqliteConnection.h"
#include "platform/xdg/XdgPaths.h"

namespace nvutils {
namespace {

using velmo::SqliteConnection;
using velmo::SqliteError;
using Statement = SqliteConnection::Statement;

enum Query : std::size_t { kSelect, kUpsert, kList };
constexpr const char* kQueries[] = {
    "SELECT value FROM settings WHERE key=?1 AND name=?2",
    // One statement over two lines (parenthesised: not two elements).
    ("INSERT INTO settings(key, name, value) VALUES(?1, ?2, ?3)"
     " ON CONFLICT(key, name) DO UPDATE SET value = excluded.value"),
    "SELECT key, name, value FROM settings ORDER BY key, name",
};
constexpr velmo::SqliteSchema kSchema = {
    "CREATE TABLE settings(key TEXT NOT NULL, name TEXT NOT NULL, value,"
    " PRIMARY KEY(key, name)) WITHOUT ROWID",
    0, nullptr, 0, kQueries, std::size(kQueries),
    // Every exchange commits its sequence number here: one small page per
    // commit into the WAL, an eighth of the default's bytes to write and to
    // sync at each checkpoint.
    512};

// A store that is busy past the timeout, failing to read or write, or full
// may still hold sound values; every other failure means the file is no
// settings store, or it refused.
int32_t ResultFor(SqliteError error) {
  switch (error) {
    case SqliteError::kNone:
      return kOk;
    case SqliteError::kNoFile:
      return kNoStore;
    case SqliteError::kUnavailable:
      return kStoreUnavailable;
    case SqliteError::kDamaged:
    case SqliteError::kFailed:
      break;
  }
  return kStoreFailed;
}

bool ColumnValue(Statement& row, int column, SettingValue* value) {
  switch (row.ColumnKind(column)) {
    case Statement::Kind::kBlob:
    case Statement::Kind::kText:
      value->kind =
          row.ColumnKind(column) == Statement::Kind::kBlob ? ValueKind::Binary : ValueKind::Text;
      value->bytes = row.ColumnBytes(column);
      return true;
    case Statement::Kind::kInteger: {
      const int64_t number = row.ColumnInteger(column);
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

// The connection to the settings file and the transaction of an open update.
class SettingsDatabase::Backend {
 public:
  // kOk once the connection serves the current environment's file. The
  // instance's mutex held.
  int32_t Connect(bool create) {
    // The reads and writes of an update use its connection.
    if (connection.InTransaction()) return kOk;
    return ResultFor(connection.Connect(Path(), create));
  }
  // Closes the connection when libnvutils is unloaded and at exit; the next
  // operation opens the file again.
  void Close() {
    std::lock_guard<std::recursive_mutex> guard(Instance().mutex_);
    connection.Close();
  }

  SqliteConnection connection{kSchema};
  std::optional<SqliteConnection::Transaction> update;
};

SettingsDatabase::Backend& SettingsDatabase::backend() {
  // Never destroyed, as the instance is not; its connection is closed when
  // the closer is destroyed, at unload or exit.
  static velmo::ClosedAtUnload<Backend> closer;
  static Backend* state = [] {
    static velmo::NeverDestroyed<Backend> kept;
    closer.Watch(kept.get());
    return &kept.get();
  }();
  return *state;
}

SettingsDatabase& SettingsDatabase::Instance() {
  // Never destroyed: other threads may still use it while exit() runs the
  // static destructors.
  static velmo::NeverDestroyed<SettingsDatabase> database;
  return database.get();
}

std::string SettingsDatabase::Path() {
  const std::string config = velmo::XdgConfigHome();
  return config.empty() ? std::string() : config + "/velmo/settings.db";
}

int32_t SettingsDatabase::Read(const std::string& key, const std::string& name,
                               SettingValue* value) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (const int32_t failure = backend().Connect(false); failure != kOk) return failure;
  Statement select = backend().connection.Use(kSelect);
  select.Text(1, key);
  select.Text(2, name);
  if (select.Next()) return ColumnValue(select, 0, value) ? kOk : kWrongKind;
  return select.error() == SqliteError::kNone ? kNotFound : ResultFor(select.error());
}

int32_t SettingsDatabase::Write(const std::string& key, const std::string& name,
                                const SettingValue& value) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (const int32_t failure = backend().Connect(true); failure != kOk) return failure;
  Statement upsert = backend().connection.Use(kUpsert);
  upsert.Text(1, key);
  upsert.Text(2, name);
  switch (value.kind) {
    case ValueKind::Binary:
      upsert.Blob(3, value.bytes);
      break;
    case ValueKind::Text:
      upsert.Text(3, value.bytes);
      break;
    case ValueKind::Number:
      upsert.Integer(3, value.number);
      break;
  }
  return ResultFor(upsert.Run());
}

int32_t SettingsDatabase::List(std::vector<SettingEntry>* entries, std::size_t* skipped) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  *skipped = 0;
  if (const int32_t failure = backend().Connect(false); failure != kOk) return failure;
  Statement list = backend().connection.Use(kList);
  while (list.Next()) {
    // The schema asks for text keys and names, but another program may
    // have written any row.
    SettingEntry entry;
    if (list.ColumnKind(0) != Statement::Kind::kText ||
        list.ColumnKind(1) != Statement::Kind::kText || !ColumnValue(list, 2, &entry.value)) {
      ++*skipped;
      continue;
    }
    entry.key = list.ColumnText(0);
    entry.name = list.ColumnText(1);
    entries->push_back(std::move(entry));
  }
  return ResultFor(list.error());
}

int32_t SettingsDatabase::BeginUpdate() {
  std::unique_lock<std::recursive_mutex> hold(mutex_);
  if (updating_) return kBadArguments;  // updates do not nest
  if (const int32_t failure = backend().Connect(false); failure != kOk) return failure;
  // Waits up to the busy timeout for another connection's write lock.
  backend().update.emplace(backend().connection, SqliteConnection::Transaction::Kind::kWrite);
  if (const SqliteError error = backend().update->begun(); error != SqliteError::kNone) {
    backend().update.reset();
    return ResultFor(error);
  }
  updating_ = true;
  hold.release();  // held until EndUpdate
  return kOk;
}

int32_t SettingsDatabase::EndUpdate() noexcept {
  return FinishUpdate([this] {
    const SqliteError committed = backend().update->Commit();
    backend().update.reset();
    return ResultFor(committed);
  });
}

}  // namespace nvutils
