// The cookie store on SQLite: cookies.db in WAL mode, one transaction per
// change, a busy wait for other processes, and no silent re-creation of a
// damaged file. This file: the connection, the schema and the reads; writes
// and limits are in CookieLimitsSqlite.cpp.
#include "platform/cookies/CookieStoreSqlite.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <cerrno>
#include <new>
#include <optional>
#include <utility>

#include "platform/cookies/CookieStore.h"
#include "platform/cookies/SqliteStatement.h"
#include "platform/sqlite/SqliteFiles.h"
#include "platform/xdg/XdgPaths.h"

namespace velmo {

using namespace sqlitestore;

namespace {

// Version 2 added each cookie's last access, and the index that finds the
// least recently used cookies.
constexpr int kSchemaVersion = 2;
constexpr const char* kSchema =
    "PRAGMA journal_mode=WAL;"
    "CREATE TABLE cookies(domain TEXT NOT NULL, path TEXT NOT NULL, name TEXT NOT NULL,"
    " value TEXT NOT NULL, host_only INTEGER NOT NULL, secure INTEGER NOT NULL,"
    " http_only INTEGER NOT NULL, expires INTEGER NOT NULL CHECK(expires > 0),"
    " created INTEGER NOT NULL, last_access INTEGER NOT NULL DEFAULT 0,"
    " PRIMARY KEY(domain, path, name)) WITHOUT ROWID;"
    "CREATE INDEX cookies_by_access ON cookies(last_access, created);"
    "PRAGMA user_version=2;";
// From version 0, the first one. Its cookies count as last used when they
// were created. (The default serves a process of that version still running:
// its inserts name no last access.)
constexpr const char* kMigrationFrom0 =
    "ALTER TABLE cookies ADD COLUMN last_access INTEGER NOT NULL DEFAULT 0;"
    "UPDATE cookies SET last_access = created;"
    "CREATE INDEX cookies_by_access ON cookies(last_access, created);"
    "PRAGMA user_version=2;";

}  // namespace

CookieSlot SlotOf(const Cookie& cookie) {
  return {LowerCase(cookie.domain), cookie.path, cookie.name};
}

std::string CookieStorePath() {
  const std::string data = XdgDataHome();
  return data.empty() ? std::string() : data + "/velmo/cookies.db";
}

namespace {

std::atomic<SqliteCookieJar*> g_jar{nullptr};

// Closes the store's connection when the library is unloaded, and at exit,
// so that no copy of the library leaves the file open behind it. The jar
// itself stays: a request still running on another thread opens the store
// again.
struct ConnectionCloser {
  ~ConnectionCloser() {
    if (SqliteCookieJar* jar = g_jar.load()) jar->Close();
  }
} g_closer;

}  // namespace

SqliteCookieJar& SqliteCookieJar::Instance() {
  // Constructed on first use in static storage and never destroyed, so that
  // requests still running on other threads at exit can use it.
  static NeverDestroyed<SqliteCookieJar> storage;
  static SqliteCookieJar* const jar = g_jar = &storage.get();
  return *jar;
}

void SqliteCookieJar::Close() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!accesses_.empty()) FlushAccesses();
  Disconnect();
  // An unloaded copy of the library leaves no memory behind either; the
  // session cookies end with it.
  std::string().swap(path_);
  std::string().swap(sessionPath_);
  std::map<CookieSlot, StoredCookie>().swap(session_);
}

CookieJar& ProcessCookieJar() { return SqliteCookieJar::Instance(); }

std::vector<Cookie> SqliteCookieJar::ForHost(const std::string& host, int64_t now) {
  const std::vector<std::string> domains = CandidateDomains(host);
  std::vector<StoredCookie> live;
  std::vector<Cookie> cookies;
  if (Live(&domains, now, &live) != 0) return cookies;
  std::stable_sort(live.begin(), live.end(), [](const StoredCookie& a, const StoredCookie& b) {
    return a.created < b.created;
  });
  for (StoredCookie& stored : live) cookies.push_back(std::move(stored.cookie));
  return cookies;
}

void SqliteCookieJar::Apply(const std::vector<Cookie>& stored, const std::vector<Cookie>& removed,
                            int64_t now) {
  std::vector<CookieSlot> removals;
  for (const Cookie& cookie : removed) removals.push_back(SlotOf(cookie));
  Write(stored, removals, now);
}

uint32_t SqliteCookieJar::Live(const std::vector<std::string>* domains, int64_t now,
                               std::vector<StoredCookie>* cookies) {
  std::lock_guard<std::mutex> guard(mutex_);
  FollowEnvironment();
  const uint32_t error = Connect(false);
  if (error != 0 && error != kNoStoreYet) return error;
  std::vector<StoredCookie> found;
  if (error == 0) {
    if (const uint32_t readError = ReadStored(domains, now, &found)) return readError;
  }
  if (domains == nullptr) {
    for (const auto& entry : session_) found.push_back(entry.second);
  } else {
    // RFC 6265 5.4 step 3.
    const int64_t accessed = NextStamp();
    if (accesses_.empty()) accessesSince_ = now;
    const std::string* domain = nullptr;
    for (const StoredCookie& stored : found) {
      if (domain != nullptr && *domain == stored.cookie.domain) continue;  // rows come by domain
      domain = &stored.cookie.domain;
      accesses_[*domain] = accessed;
    }
    for (const std::string& domain : *domains) {
      for (auto it = session_.lower_bound(CookieSlot{domain, "", ""});
           it != session_.end() && std::get<0>(it->first) == domain; ++it) {
        it->second.lastAccess = accessed;
        found.push_back(it->second);
      }
    }
    if (AccessesDue(now)) FlushAccesses();
  }
  cookies->insert(cookies->end(), std::make_move_iterator(found.begin()),
                  std::make_move_iterator(found.end()));
  return 0;
}

// Session cookies belong to the store of the environment they were set in
// (tests point HOME elsewhere between cases).
void SqliteCookieJar::FollowEnvironment() {
  const std::string path = CookieStorePath();
  if (path != sessionPath_) {
    session_.clear();
    accesses_.clear();
    sessionPath_ = path;
  }
}

void SqliteCookieJar::Disconnect() {
  for (sqlite3_stmt** statement : {&selectAll_, &selectDomain_, &upsert_, &remove_, &access_,
                                   &purgeDomain_, &countDomain_, &purge_, &count_, &leastRecent_}) {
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
  struct stat seen {};
  if (lstat(path.c_str(), &seen) != 0) {
    if (errno != ENOENT) return kCookieErrorStoreFailed;
    if (!create) return kNoStoreYet;
    if (!CreateDatabaseFile(path, kSchema) || lstat(path.c_str(), &seen) != 0) {
      return kCookieErrorStoreFailed;
    }
  }
  if (db_ != nullptr && path == path_ && S_ISREG(seen.st_mode) && seen.st_dev == device_ &&
      seen.st_ino == inode_) {
    return 0;
  }
  Disconnect();
  return Open(path);
}

// Opens the store at `path`, which must be a whole SQLite file of its own:
// a link, a FIFO, a device or a folder there is refused as damage, at once.
// Mutex held.
uint32_t SqliteCookieJar::Open(const std::string& path) {
  // Checked on this descriptor, which neither follows a link nor waits for a
  // FIFO's writer. The check comes before SQLite opens the file: SQLite would
  // lay the frames still in cookies.db-wal over a file that another program
  // replaced.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    return errno == ELOOP || errno == ENXIO ? kCookieErrorStoreDamaged : kCookieErrorStoreFailed;
  }
  struct stat info {};
  const bool known = fstat(fd, &info) == 0;
  const DatabaseFileState state = InspectDatabaseFile(fd);
  close(fd);
  if (!known) return kCookieErrorStoreFailed;
  if (state != DatabaseFileState::kWhole) return kCookieErrorStoreDamaged;

  int result =
      sqlite3_open_v2(path.c_str(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW, nullptr);
  if (result != SQLITE_OK) {
    Disconnect();
    return ErrorFor(result);
  }
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  // WAL with synchronous=NORMAL keeps every commit atomic and survives a
  // killed process; only a power loss can drop the latest commits.
  Exec(db_, "PRAGMA synchronous=NORMAL");
  // A close at unload or exit does no more work than a killed process: the
  // journal stays for the next opener, which checkpoints it in time.
  sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  result = Migrate();
  if (result != SQLITE_OK) {
    Disconnect();
    // A store of an older version that cannot be brought up to date now
    // (read-only, busy) is not damaged.
    return ErrorFor(result);
  }
  const std::string all = std::string(kColumns) + " WHERE expires > ?1";
  const std::string byDomain = std::string(kColumns) + " WHERE domain = ?1 AND expires > ?2";
  const char* upsert =
      "INSERT INTO cookies(domain, path, name, value, host_only, secure, http_only, expires,"
      " created, last_access) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)"
      " ON CONFLICT(domain, path, name) DO UPDATE SET value = excluded.value,"
      " host_only = excluded.host_only, secure = excluded.secure,"
      " http_only = excluded.http_only, expires = excluded.expires,"
      " last_access = excluded.last_access";
  const std::pair<const char*, sqlite3_stmt**> statements[] = {
      {all.c_str(), &selectAll_},
      {byDomain.c_str(), &selectDomain_},
      {upsert, &upsert_},
      {"DELETE FROM cookies WHERE domain = ?1 AND path = ?2 AND name = ?3 RETURNING created",
       &remove_},
      {"UPDATE cookies SET last_access = ?2 WHERE domain = ?1 AND last_access < ?2", &access_},
      {"DELETE FROM cookies WHERE domain = ?1 AND expires <= ?2", &purgeDomain_},
      {"SELECT COUNT(*) FROM cookies WHERE domain = ?1", &countDomain_},
      {"DELETE FROM cookies WHERE expires <= ?1", &purge_},
      {"SELECT COUNT(*) FROM cookies", &count_},
      {"SELECT domain, path, name, last_access, created FROM cookies"
       " ORDER BY last_access, created LIMIT ?1",
       &leastRecent_},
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

// Brings a store of an older schema to the current one, in one transaction,
// keeping every cookie. Every process of the user shares the file, so the
// version is read again once the transaction holds the write lock. Mutex
// held; returns an SQLite result.
int SqliteCookieJar::Migrate() {
  auto version = [this](int* value) {
    sqlite3_stmt* query = nullptr;
    int result = sqlite3_prepare_v2(db_, "PRAGMA user_version", -1, &query, nullptr);
    if (result == SQLITE_OK) {
      result = sqlite3_step(query) == SQLITE_ROW ? SQLITE_OK : sqlite3_errcode(db_);
      if (result == SQLITE_OK) *value = sqlite3_column_int(query, 0);
    }
    sqlite3_finalize(query);
    return result;
  };
  int found = 0;
  int result = version(&found);
  if (result != SQLITE_OK || found >= kSchemaVersion) return result;
  Transaction transaction(db_, "BEGIN IMMEDIATE");
  if (transaction.begun() != SQLITE_OK) return transaction.begun();
  result = version(&found);
  if (result == SQLITE_OK && found == 0) result = Exec(db_, kMigrationFrom0);
  if (result != SQLITE_OK) return result;
  result = transaction.Commit();
  return result == SQLITE_DONE ? SQLITE_OK : result;
}

uint32_t SqliteCookieJar::ReadStored(const std::vector<std::string>* domains, int64_t now,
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
  // Several domains in one read transaction, so that all come from one
  // state.
  std::optional<Transaction> transaction;
  if (domains->size() > 1) transaction.emplace(db_, "BEGIN");
  int step = transaction && transaction->begun() != SQLITE_OK ? transaction->begun() : SQLITE_DONE;
  for (std::size_t i = 0; step == SQLITE_DONE && i < domains->size(); ++i) {
    Statement query(selectDomain_);
    query.Text(1, (*domains)[i]);
    query.Integer(2, now);
    step = readAll(query);
  }
  if (step == SQLITE_DONE && transaction) step = transaction->Commit();
  return step == SQLITE_DONE ? 0 : ErrorFor(step);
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
