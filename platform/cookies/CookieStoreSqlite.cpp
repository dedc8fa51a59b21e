// The cookie store on SQLite: cookies.db in WAL mode, one transaction per
// change, a busy wait for other processes, and no silent re-creation of a
// damaged file. Session cookies are kept in memory beside it.
#include "platform/cookies/CookieStoreSqlite.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <new>
#include <optional>
#include <set>
#include <utility>

#include "platform/cookies/CookieStore.h"
#include "platform/sqlite/SqliteFiles.h"
#include "platform/xdg/XdgPaths.h"

namespace velmo {
namespace {

constexpr int kBusyTimeoutMs = 5000;
// How long accesses of stored cookies may wait in memory for a write.
constexpr int64_t kAccessFlushSeconds = 60;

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

constexpr const char* kColumns =
    "SELECT domain, path, name, value, host_only, secure, http_only, expires, created,"
    " last_access FROM cookies";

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
  stored.lastAccess = row.ColumnInteger(9);
  return stored;
}

// Domains compare without regard to case (RFC 6265 5.1.3); the store keeps
// them in lower case.
Cookie Normalised(Cookie cookie) {
  cookie.domain = LowerCase(cookie.domain);
  return cookie;
}

// A cookie the limits may evict, stored or in memory.
struct Candidate {
  CookieSlot slot;
  int64_t lastAccess = 0;
  int64_t created = 0;
  bool stored = false;
};

// RFC 6265 5.3 step 12: of equal priority, the least recently accessed goes
// first; of equal access, the oldest.
void SortForEviction(std::vector<Candidate>& candidates) {
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return std::tie(a.lastAccess, a.created) < std::tie(b.lastAccess, b.created);
  });
}

int Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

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

}  // namespace

// The session cookies as one write changes them, with what they were before,
// so that a write whose stored part fails leaves them as they were.
class SessionCookies {
 public:
  explicit SessionCookies(std::map<CookieSlot, StoredCookie>& cookies) : cookies_(cookies) {}

  const StoredCookie* Find(const CookieSlot& slot) const {
    const auto found = cookies_.find(slot);
    return found == cookies_.end() ? nullptr : &found->second;
  }
  void Put(const CookieSlot& slot, const StoredCookie& cookie) {
    Remember(slot);
    cookies_[slot] = cookie;
  }
  void Erase(const CookieSlot& slot) {
    if (cookies_.count(slot) == 0) return;
    Remember(slot);
    cookies_.erase(slot);
  }
  void Undo() {
    for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) {
      if (it->second) {
        cookies_[it->first] = *it->second;
      } else {
        cookies_.erase(it->first);
      }
    }
  }
  // The session cookies of `domain`, as candidates for eviction.
  void AddCandidates(const std::string& domain, std::vector<Candidate>* out) const {
    for (auto it = cookies_.lower_bound(CookieSlot{domain, "", ""});
         it != cookies_.end() && std::get<0>(it->first) == domain; ++it) {
      out->push_back({it->first, it->second.lastAccess, it->second.created, false});
    }
  }
  void AddAllCandidates(std::vector<Candidate>* out) const {
    for (const auto& [slot, cookie] : cookies_) {
      out->push_back({slot, cookie.lastAccess, cookie.created, false});
    }
  }
  std::size_t size() const { return cookies_.size(); }

 private:
  void Remember(const CookieSlot& slot) {
    const auto found = cookies_.find(slot);
    undo_.emplace_back(slot, found == cookies_.end() ? std::nullopt
                                                     : std::optional<StoredCookie>(found->second));
  }

  std::map<CookieSlot, StoredCookie>& cookies_;
  std::vector<std::pair<CookieSlot, std::optional<StoredCookie>>> undo_;
};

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
  alignas(SqliteCookieJar) static unsigned char storage[sizeof(SqliteCookieJar)];
  static SqliteCookieJar* const jar = [] {
    auto* made = new (storage) SqliteCookieJar();
    g_jar = made;
    return made;
  }();
  return *jar;
}

void SqliteCookieJar::Close() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!accesses_.empty()) FlushAccesses();
  Disconnect();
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
  std::vector<Cookie> upserts;
  std::vector<CookieSlot> removals;
  for (const Cookie& cookie : removed) removals.push_back(SlotOf(cookie));
  for (const Cookie& cookie : stored) {
    if (cookie.ExpiredAt(now)) {
      removals.push_back(SlotOf(cookie));
    } else {
      upserts.push_back(cookie);
    }
  }
  Write(upserts, removals, now);
}

uint32_t SqliteCookieJar::Write(const std::vector<Cookie>& upserts,
                                const std::vector<CookieSlot>& removals, int64_t now) {
  std::lock_guard<std::mutex> guard(mutex_);
  FollowEnvironment();
  bool persistentWrite = !removals.empty();
  for (const Cookie& cookie : upserts) persistentWrite = persistentWrite || cookie.expires != 0;
  const uint32_t error = Connect(persistentWrite);
  // Without a store file only session cookies change, and no stored one can
  // clash.
  if (error != 0 && error != kNoStoreYet) return error;
  const bool haveStore = error == 0;
  std::optional<Transaction> transaction;
  if (haveStore) {
    transaction.emplace(db_, "BEGIN IMMEDIATE");
    if (transaction->begun() != SQLITE_OK) return ErrorFor(transaction->begun());
  }
  const bool writeAccesses = haveStore && AccessesDue(now);
  int step = writeAccesses ? WriteAccesses() : SQLITE_DONE;
  SessionCookies session(session_);
  try {
    step = WriteChanges(step, upserts, removals, now, haveStore, session);
    if (haveStore && step == SQLITE_DONE) step = transaction->Commit();
  } catch (...) {
    session.Undo();
    throw;
  }
  if (step != SQLITE_DONE) {
    session.Undo();
    return ErrorFor(step);
  }
  if (writeAccesses) accesses_.clear();
  return 0;
}

// The removals, the upserts and the limits of Write, when `step` is still
// SQLITE_DONE. Mutex held, in the write transaction when `haveStore`.
int SqliteCookieJar::WriteChanges(int step, const std::vector<Cookie>& upserts,
                                  const std::vector<CookieSlot>& removals, int64_t now,
                                  bool haveStore, SessionCookies& session) {
  const int64_t accessed = NextStamp();
  for (std::size_t i = 0; step == SQLITE_DONE && i < removals.size(); ++i) {
    if (haveStore) step = RemoveStored(removals[i], nullptr);
    session.Erase(removals[i]);
  }
  std::vector<std::string> domains;
  for (std::size_t i = 0; step == SQLITE_DONE && i < upserts.size(); ++i) {
    StoredCookie upsert{Normalised(upserts[i]), 0, accessed};
    const CookieSlot slot = SlotOf(upsert.cookie);
    domains.push_back(std::get<0>(slot));
    // RFC 6265 5.3 step 11.3: a cookie that replaces another keeps its
    // creation time, whether either of them is stored or in memory.
    const StoredCookie* inMemory = session.Find(slot);
    int64_t created = inMemory != nullptr ? inMemory->created : 0;
    if (upsert.cookie.expires != 0) {
      // A stored cookie in the slot keeps its own creation time.
      upsert.created = created != 0 ? created : NextStamp();
      step = UpsertStored(upsert);
      session.Erase(slot);
    } else {
      if (haveStore) step = RemoveStored(slot, created != 0 ? nullptr : &created);
      upsert.created = created != 0 ? created : NextStamp();
      session.Put(slot, upsert);
    }
  }
  if (step == SQLITE_DONE && !upserts.empty()) {
    std::sort(domains.begin(), domains.end());
    domains.erase(std::unique(domains.begin(), domains.end()), domains.end());
    step = EnforceLimits(domains, now, haveStore, session);
  }
  return step;
}

// RFC 6265 5.3 step 12: the expired cookies of the domains just written go,
// then each such domain's least recently used beyond kCookiesPerDomain, then,
// when the store holds more than kCookiesInStore, every expired cookie and
// then the least recently used of all. Mutex held, in the write transaction.
int SqliteCookieJar::EnforceLimits(const std::vector<std::string>& domains, int64_t now,
                                   bool haveStore, SessionCookies& session) {
  auto evict = [&](std::vector<Candidate>& candidates, std::size_t count) {
    SortForEviction(candidates);
    int step = SQLITE_DONE;
    for (std::size_t i = 0; step == SQLITE_DONE && i < count && i < candidates.size(); ++i) {
      if (candidates[i].stored) {
        step = RemoveStored(candidates[i].slot, nullptr);
      } else {
        session.Erase(candidates[i].slot);
      }
    }
    return step;
  };
  // The number of cookies of one row of a COUNT query.
  auto countOf = [](Statement& query, int64_t* count) {
    *count = 0;
    const int counted = query.Step();
    if (counted != SQLITE_ROW) return counted;
    *count = query.ColumnInteger(0);
    return query.Step();
  };
  int step = SQLITE_DONE;
  for (std::size_t i = 0; step == SQLITE_DONE && i < domains.size(); ++i) {
    std::vector<Candidate> candidates;
    session.AddCandidates(domains[i], &candidates);
    int64_t stored = 0;
    if (haveStore) {
      Statement purge(purgeDomain_);
      purge.Text(1, domains[i]);
      purge.Integer(2, now);
      step = purge.Run();
      if (step == SQLITE_DONE) {
        Statement count(countDomain_);
        count.Text(1, domains[i]);
        step = countOf(count, &stored);
      }
    }
    if (step != SQLITE_DONE) break;
    if (static_cast<std::size_t>(stored) + candidates.size() <= kCookiesPerDomain) continue;
    if (stored > 0) {
      Statement query(selectDomain_);
      query.Text(1, domains[i]);
      query.Integer(2, now);
      while ((step = query.Step()) == SQLITE_ROW) {
        const StoredCookie row = CookieFromRow(query);
        candidates.push_back({SlotOf(row.cookie), AccessOf(domains[i], row.lastAccess),
                              row.created, true});
      }
      if (step != SQLITE_DONE) break;
    }
    if (candidates.size() > kCookiesPerDomain) {
      step = evict(candidates, candidates.size() - kCookiesPerDomain);
    }
  }

  auto countStored = [&](int64_t* count) {
    *count = 0;
    if (!haveStore) return SQLITE_DONE;
    Statement query(count_);
    return countOf(query, count);
  };
  int64_t stored = 0;
  if (step == SQLITE_DONE) step = countStored(&stored);
  if (step != SQLITE_DONE || static_cast<std::size_t>(stored) + session.size() <= kCookiesInStore) {
    return step;
  }
  if (haveStore) {
    Statement purge(purge_);
    purge.Integer(1, now);
    step = purge.Run();
    if (step == SQLITE_DONE) step = countStored(&stored);
  }
  const std::size_t total = static_cast<std::size_t>(stored) + session.size();
  if (step != SQLITE_DONE || total <= kCookiesInStore) return step;
  const std::size_t excess = total - kCookiesInStore;
  std::vector<Candidate> candidates;
  if (haveStore) {
    // The stored order lacks the accesses still in memory: the cookies of
    // those domains (kCookiesPerDomain at most for each) may stand among the
    // first rows, so as many more rows are read.
    Statement query(leastRecent_);
    query.Integer(1, static_cast<int64_t>(excess + accesses_.size() * kCookiesPerDomain));
    while ((step = query.Step()) == SQLITE_ROW) {
      std::string domain = query.ColumnText(0);
      const int64_t lastAccess = AccessOf(domain, query.ColumnInteger(3));
      candidates.push_back({{std::move(domain), query.ColumnText(1), query.ColumnText(2)},
                            lastAccess, query.ColumnInteger(4), true});
    }
    if (step != SQLITE_DONE) return step;
  }
  session.AddAllCandidates(&candidates);
  return evict(candidates, excess);
}

// Empties the stored slot; `created`, when not null, receives the creation
// time of the cookie that was there (unchanged when there was none).
int SqliteCookieJar::RemoveStored(const CookieSlot& slot, int64_t* created) {
  Statement statement(remove_);
  statement.Slot(slot);
  int step;
  while ((step = statement.Step()) == SQLITE_ROW) {
    if (created != nullptr) *created = statement.ColumnInteger(0);
  }
  return step;
}

int SqliteCookieJar::UpsertStored(const StoredCookie& stored) {
  const Cookie& cookie = stored.cookie;
  Statement statement(upsert_);
  statement.Text(1, cookie.domain);
  statement.Text(2, cookie.path);
  statement.Text(3, cookie.name);
  statement.Text(4, cookie.value);
  statement.Integer(5, cookie.includeSubdomains ? 0 : 1);
  statement.Integer(6, cookie.secure);
  statement.Integer(7, cookie.httpOnly);
  statement.Integer(8, cookie.expires);
  statement.Integer(9, stored.created);
  statement.Integer(10, stored.lastAccess);
  return statement.Run();
}

// Unique and increasing in this process, and close to the clock, so that the
// order holds beside other processes' cookies too. Mutex held.
int64_t SqliteCookieJar::NextStamp() {
  lastStamp_ = std::max(NowMicros(), lastStamp_ + 1);
  return lastStamp_;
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
    for (const StoredCookie& stored : found) accesses_[stored.cookie.domain] = accessed;
    for (const std::string& domain : *domains) {
      for (auto it = session_.lower_bound(CookieSlot{domain, "", ""});
           it != session_.end() && std::get<0>(it->first) == domain; ++it) {
        it->second.lastAccess = accessed;
        found.push_back(it->second);
      }
    }
    if (AccessesDue(now)) FlushAccesses();
  }
  cookies->insert(cookies->end(), found.begin(), found.end());
  return 0;
}

// Whether the accesses in memory are to be written now. Mutex held.
bool SqliteCookieJar::AccessesDue(int64_t now) const {
  return !accesses_.empty() &&
         (now - accessesSince_ >= kAccessFlushSeconds || accesses_.size() > kCookiesInStore);
}

// A stored cookie's last access, with a later one still in memory.
int64_t SqliteCookieJar::AccessOf(const std::string& domain, int64_t stored) const {
  const auto found = accesses_.find(domain);
  return found == accesses_.end() ? stored : std::max(stored, found->second);
}

// The accesses not yet written, in the current write transaction. Mutex held.
int SqliteCookieJar::WriteAccesses() {
  int step = SQLITE_DONE;
  for (auto it = accesses_.begin(); step == SQLITE_DONE && it != accesses_.end(); ++it) {
    Statement access(access_);
    access.Text(1, it->first);
    access.Integer(2, it->second);
    step = access.Run();
  }
  return step;
}

// The accesses in a transaction of their own. A store busy with another
// writer is not waited for: the accesses are then dropped, and the order of
// eviction is only a little less exact. Mutex held.
void SqliteCookieJar::FlushAccesses() {
  if (db_ == nullptr) {
    accesses_.clear();
    return;
  }
  sqlite3_busy_timeout(db_, 0);
  {
    Transaction transaction(db_, "BEGIN IMMEDIATE");
    if (transaction.begun() == SQLITE_OK && WriteAccesses() == SQLITE_DONE) transaction.Commit();
  }
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  accesses_.clear();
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
                                   &purgeDomain_, &countDomain_, &purge_, &count_,
                                   &leastRecent_}) {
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

  int result = sqlite3_open_v2(path.c_str(), &db_,
                               SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
                               nullptr);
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
  // One read transaction, so that all domains come from the same state.
  Transaction transaction(db_, "BEGIN");
  int step = transaction.begun() == SQLITE_OK ? SQLITE_DONE : transaction.begun();
  for (std::size_t i = 0; step == SQLITE_DONE && i < domains->size(); ++i) {
    Statement query(selectDomain_);
    query.Text(1, (*domains)[i]);
    query.Integer(2, now);
    step = readAll(query);
  }
  if (step == SQLITE_DONE) step = transaction.Commit();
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
