// The cookie store on SQLite: cookies.db in WAL mode, one transaction per
// change, a busy wait for other processes, and no silent re-creation of a
// damaged file. Session cookies are kept in memory beside it.
#include "platform/cookies/CookieStoreSqlite.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "platform/cookies/CookieStore.h"
#include "platform/sqlite/SqliteFiles.h"
#include "platform/xdg/XdgPaths.h"

namespace velmo {
namespace {

constexpr int kBusyTimeoutMs = 5000;

constexpr const char* kSchema =
    "PRAGMA journal_mode=WAL;"
    "CREATE TABLE cookies(domain TEXT NOT NULL, path TEXT NOT NULL, name TEXT NOT NULL,"
    " value TEXT NOT NULL, host_only INTEGER NOT NULL, secure INTEGER NOT NULL,"
    " http_only INTEGER NOT NULL, expires INTEGER NOT NULL CHECK(expires > 0),"
    " created INTEGER NOT NULL, PRIMARY KEY(domain, path, name)) WITHOUT ROWID;";

constexpr const char* kColumns =
    "SELECT domain, path, name, value, host_only, secure, http_only, expires, created FROM cookies";

// Outcome of Connect for a read when no store file exists yet.
constexpr uint32_t kNoStoreYet = 0xFFFFFFFFu;

uint32_t ErrorFor(int sqliteResult) {
  switch (sqliteResult & 0xFF) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_ERROR:  // a database without the cookies table
      return kCookieErrorStoreDamaged;
    default:
      return kCookieErrorStoreFailed;
  }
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
  int Step() { return sqlite3_step(statement_); }

  std::string ColumnText(int column) {
    const unsigned char* text = sqlite3_column_text(statement_, column);
    const int size = sqlite3_column_bytes(statement_, column);
    return text == nullptr ? std::string()
                           : std::string(reinterpret_cast<const char*>(text),
                                         static_cast<std::size_t>(size));
  }
  int64_t ColumnInteger(int column) { return sqlite3_column_int64(statement_, column); }

 private:
  sqlite3_stmt* statement_;
};

StoredCookie CookieFromRow(Statement& row) {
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
  return stored;
}

// Domains compare without regard to case (RFC 6265 5.1.3); the store keeps
// them in lower case.
StoredCookie Normalised(StoredCookie stored) {
  stored.cookie.domain = LowerCase(stored.cookie.domain);
  return stored;
}

}  // namespace

CookieSlot SlotOf(const Cookie& cookie) {
  return {LowerCase(cookie.domain), cookie.path, cookie.name};
}

std::string CookieStorePath() {
  const std::string data = XdgDataHome();
  return data.empty() ? std::string() : data + "/velmo/cookies.db";
}

SqliteCookieJar& SqliteCookieJar::Instance() {
  // Constructed on first use in static storage and never destroyed, so that
  // requests still running on other threads at exit can use it.
  alignas(SqliteCookieJar) static unsigned char storage[sizeof(SqliteCookieJar)];
  static SqliteCookieJar* const jar = new (storage) SqliteCookieJar();
  return *jar;
}

CookieJar& ProcessCookieJar() { return SqliteCookieJar::Instance(); }

std::vector<Cookie> SqliteCookieJar::Unexpired(int64_t now) {
  std::vector<StoredCookie> live;
  std::vector<Cookie> cookies;
  if (Live(nullptr, now, &live) != 0) return cookies;
  // Newest first: libcurl (7.88) sends, of cookies it cannot tell apart by
  // path length, the one it was given last first, so this keeps RFC 6265's
  // oldest-first order in the Cookie header.
  std::stable_sort(live.begin(), live.end(), [](const StoredCookie& a, const StoredCookie& b) {
    return a.created > b.created;
  });
  for (StoredCookie& stored : live) cookies.push_back(std::move(stored.cookie));
  return cookies;
}

void SqliteCookieJar::Apply(const std::vector<Cookie>& stored, const std::vector<Cookie>& removed,
                            int64_t now) {
  std::vector<StoredCookie> upserts;
  std::vector<CookieSlot> removals;
  for (const Cookie& cookie : removed) removals.push_back(SlotOf(cookie));
  const int64_t created = NowMicros();
  for (const Cookie& cookie : stored) {
    if (cookie.ExpiredAt(now)) {
      removals.push_back(SlotOf(cookie));
    } else {
      upserts.push_back({cookie, created});
    }
  }
  Write(upserts, removals, now);
}

uint32_t SqliteCookieJar::Write(const std::vector<StoredCookie>& upserts,
                                const std::vector<CookieSlot>& removals, int64_t now) {
  std::lock_guard<std::mutex> guard(mutex_);
  FollowEnvironment();
  bool persistentWrite = !removals.empty();
  for (const StoredCookie& stored : upserts) {
    persistentWrite = persistentWrite || stored.cookie.expires != 0;
  }
  uint32_t error = Connect(persistentWrite);
  if (error == kNoStoreYet) {
    error = 0;  // only session cookies change, and no stored one can clash
  } else if (error == 0) {
    error = WritePersistent(upserts, removals, now);
  }
  if (error != 0) return error;
  for (const CookieSlot& slot : removals) session_.erase(slot);
  for (const StoredCookie& upsert : upserts) {
    const CookieSlot slot = SlotOf(upsert.cookie);
    if (upsert.cookie.expires != 0) {
      session_.erase(slot);
      continue;
    }
    StoredCookie kept = Normalised(upsert);
    const auto existing = session_.find(slot);
    if (existing != session_.end()) kept.created = existing->second.created;
    session_[slot] = kept;
  }
  return 0;
}

uint32_t SqliteCookieJar::Live(const std::vector<std::string>* domains, int64_t now,
                               std::vector<StoredCookie>* cookies) {
  std::lock_guard<std::mutex> guard(mutex_);
  FollowEnvironment();
  const uint32_t error = Connect(false);
  if (error != 0 && error != kNoStoreYet) return error;
  std::vector<StoredCookie> found;
  if (error == 0) {
    if (const uint32_t readError = ReadPersistent(domains, now, &found)) return readError;
  }
  for (const auto& entry : session_) found.push_back(entry.second);
  cookies->insert(cookies->end(), found.begin(), found.end());
  return 0;
}

// Session cookies belong to the store of the environment they were set in
// (tests point HOME elsewhere between cases).
void SqliteCookieJar::FollowEnvironment() {
  const std::string path = CookieStorePath();
  if (path != sessionPath_) {
    session_.clear();
    sessionPath_ = path;
  }
}

void SqliteCookieJar::Disconnect() {
  for (sqlite3_stmt** statement : {&selectAll_, &selectDomain_, &upsert_, &remove_, &purge_}) {
    sqlite3_finalize(*statement);
    *statement = nullptr;
  }
  sqlite3_close(db_);
  db_ = nullptr;
  path_.clear();
}

// 0 with a usable connection, kNoStoreYet when no store file exists and
// `create` is false, else the error. Mutex held.
uint32_t SqliteCookieJar::Connect(bool create) {
  const std::string path = CookieStorePath();
  if (path.empty()) return kCookieErrorStoreFailed;
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    if (errno != ENOENT) return kCookieErrorStoreFailed;
    if (!create) return kNoStoreYet;
    if (!CreateDatabaseFile(path, kSchema) || stat(path.c_str(), &info) != 0) {
      return kCookieErrorStoreFailed;
    }
  }
  if (db_ != nullptr && path == path_ && info.st_dev == device_ && info.st_ino == inode_) return 0;

  Disconnect();
  if (!S_ISREG(info.st_mode)) return kCookieErrorStoreDamaged;
  // Refused before the open: SQLite would lay the frames still in
  // cookies.db-wal over a file that another program replaced.
  switch (InspectDatabaseFile(path)) {
    case DatabaseFileState::kWhole:
      break;
    case DatabaseFileState::kDamaged:
      return kCookieErrorStoreDamaged;
    case DatabaseFileState::kUnreadable:
      return kCookieErrorStoreFailed;
  }
  int result =
      sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (result != SQLITE_OK) {
    Disconnect();
    return ErrorFor(result);
  }
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  // WAL with synchronous=NORMAL keeps every commit atomic and survives a
  // killed process; only a power loss can drop the latest commits.
  sqlite3_exec(db_, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
  const std::string all = std::string(kColumns) + " WHERE expires > ?1";
  const std::string byDomain = std::string(kColumns) + " WHERE domain = ?1 AND expires > ?2";
  const char* upsert =
      "INSERT INTO cookies(domain, path, name, value, host_only, secure, http_only, expires,"
      " created) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"
      " ON CONFLICT(domain, path, name) DO UPDATE SET value = excluded.value,"
      " host_only = excluded.host_only, secure = excluded.secure,"
      " http_only = excluded.http_only, expires = excluded.expires";
  const std::pair<const char*, sqlite3_stmt**> statements[] = {
      {all.c_str(), &selectAll_},
      {byDomain.c_str(), &selectDomain_},
      {upsert, &upsert_},
      {"DELETE FROM cookies WHERE domain = ?1 AND path = ?2 AND name = ?3", &remove_},
      {"DELETE FROM cookies WHERE expires <= ?1", &purge_},
  };
  for (const auto& [sql, statement] : statements) {
    result = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, statement, nullptr);
    if (result != SQLITE_OK) {
      Disconnect();
      return ErrorFor(result);  // not a database, or not a cookie store
    }
  }
  path_ = path;
  device_ = info.st_dev;
  inode_ = info.st_ino;
  return 0;
}

uint32_t SqliteCookieJar::ReadPersistent(const std::vector<std::string>* domains, int64_t now,
                                         std::vector<StoredCookie>* cookies) {
  auto readAll = [&](Statement& query) {
    int step;
    while ((step = query.Step()) == SQLITE_ROW) cookies->push_back(CookieFromRow(query));
    return step;
  };
  if (domains == nullptr) {
    Statement query(selectAll_);
    query.Integer(1, now);
    const int step = readAll(query);
    return step == SQLITE_DONE ? 0 : ErrorFor(step);
  }
  // One read transaction, so that all domains come from the same state.
  int result = sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
  for (std::size_t i = 0; result == SQLITE_OK && i < domains->size(); ++i) {
    Statement query(selectDomain_);
    query.Text(1, (*domains)[i]);
    query.Integer(2, now);
    const int step = readAll(query);
    if (step != SQLITE_DONE) result = step;
  }
  sqlite3_exec(db_, result == SQLITE_OK ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
  return result == SQLITE_OK ? 0 : ErrorFor(result);
}

uint32_t SqliteCookieJar::WritePersistent(const std::vector<StoredCookie>& upserts,
                                          const std::vector<CookieSlot>& removals, int64_t now) {
  int result = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (result != SQLITE_OK) return ErrorFor(result);
  auto remove = [&](const CookieSlot& slot) {
    Statement statement(remove_);
    statement.Text(1, std::get<0>(slot));
    statement.Text(2, std::get<1>(slot));
    statement.Text(3, std::get<2>(slot));
    return statement.Step();
  };
  int step = SQLITE_DONE;
  for (std::size_t i = 0; step == SQLITE_DONE && i < removals.size(); ++i) {
    step = remove(removals[i]);
  }
  for (std::size_t i = 0; step == SQLITE_DONE && i < upserts.size(); ++i) {
    const StoredCookie upsert = Normalised(upserts[i]);
    const Cookie& cookie = upsert.cookie;
    if (cookie.expires == 0) {  // now a session cookie: the stored one goes
      step = remove(SlotOf(cookie));
      continue;
    }
    Statement statement(upsert_);
    statement.Text(1, cookie.domain);
    statement.Text(2, cookie.path);
    statement.Text(3, cookie.name);
    statement.Text(4, cookie.value);
    statement.Integer(5, cookie.includeSubdomains ? 0 : 1);
    statement.Integer(6, cookie.secure);
    statement.Integer(7, cookie.httpOnly);
    statement.Integer(8, cookie.expires);
    statement.Integer(9, upsert.created);
    step = statement.Step();
  }
  if (step == SQLITE_DONE) {
    Statement purge(purge_);
    purge.Integer(1, now);
    step = purge.Step();
  }
  if (step == SQLITE_DONE) {
    result = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    if (result == SQLITE_OK) return 0;
    step = result;
  }
  sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  return ErrorFor(step);
}

std::string DescribeCookieError(uint32_t error) {
  switch (error) {
    case 0:
      return "success";
    case kCookieErrorInvalidParameter:
      return "not a cookie that this address may set";
    case kCookieErrorInsufficientBuffer:
      return "the cookie text does not fit the buffer";
    case kCookieErrorNoMoreItems:
      return "no cookie matches the address";
    case kCookieErrorStoreDamaged:
      return "the cookie store " + CookieStorePath() +
             " is damaged; move it away to start an empty one";
    case kCookieErrorStoreFailed:
      return "the cookie store " + CookieStorePath() + " cannot be opened or written";
    case kCookieErrorInvalidUrl:
      return "the address is invalid";
    case kCookieErrorUnrecognizedScheme:
      return "the address is not an http or https address";
    default:
      return "error " + std::to_string(error);
  }
}

}  // namespace velmo
