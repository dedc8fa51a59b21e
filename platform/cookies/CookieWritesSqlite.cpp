// The writes of the SQLite cookie store: one transaction for each change,
// the creation order of new cookies, and the recorded accesses. The limits
// each write ends with are in CookieLimitsSqlite.cpp.
#include <algorithm>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/cookies/CookieLimitsSqlite.h"
#include "platform/cookies/CookieQueriesSqlite.h"
#include "platform/cookies/CookieStore.h"
#include "platform/cookies/CookieStoreSqlite.h"

namespace velmo {

using namespace sqlitestore;

namespace {

// How long accesses of stored cookies may wait in memory for a write, and
// how far the stored access of a cookie handed out may lag before it is
// written at once.
constexpr int64_t kAccessFlushSeconds = 60;

// Domains compare without regard to case (RFC 6265 5.1.3); the store keeps
// them in lower case.
Cookie Normalised(Cookie cookie) {
  cookie.domain = LowerCase(cookie.domain);
  return cookie;
}

}  // namespace

uint32_t SqliteCookieJar::Write(const std::vector<Cookie>& changed,
                                const std::vector<CookieSlot>& removed, int64_t now) {
  // A cookie that has expired by `now` empties its slot (RFC 6265 5.3).
  std::vector<Cookie> upserts;
  std::vector<CookieSlot> removals = removed;
  for (const Cookie& cookie : changed) {
    if (cookie.ExpiredAt(now)) {
      removals.push_back(SlotOf(cookie));
    } else {
      upserts.push_back(cookie);
    }
  }
  std::lock_guard<std::mutex> guard(mutex_);
  FollowEnvironment();
  bool persistentWrite = !removals.empty();
  for (const Cookie& cookie : upserts) persistentWrite = persistentWrite || cookie.expires != 0;
  const SqliteError error = Connect(persistentWrite, now);
  // Without a store file only session cookies change, and no stored one can
  // clash.
  if (error != SqliteError::kNone && error != SqliteError::kNoFile) return CookieErrorFor(error);
  const bool haveStore = error == SqliteError::kNone;
  std::optional<Transaction> transaction;
  if (haveStore) {
    // This connection's own commits leave its data version as it was.
    cachedRows_.clear();
    transaction.emplace(connection_, Transaction::Kind::kWrite);
    if (transaction->begun() != SqliteError::kNone) return CookieErrorFor(transaction->begun());
  }
  const bool writeAccesses = haveStore && AccessesDue(now);
  SqliteError step = writeAccesses ? WriteAccesses() : SqliteError::kNone;
  SessionCookies session(session_);
  try {
    step = WriteChanges(step, upserts, removals, now, haveStore, session);
    if (haveStore && step == SqliteError::kNone) step = transaction->Commit();
  } catch (...) {
    session.Undo();
    throw;
  }
  if (step != SqliteError::kNone) {
    session.Undo();
    return CookieErrorFor(step);
  }
  if (writeAccesses) accesses_.clear();
  return 0;
}

// The removals, the upserts and the limits of Write, when `step` is still
// kNone. Mutex held, in the write transaction when `haveStore`.
SqliteError SqliteCookieJar::WriteChanges(SqliteError step, const std::vector<Cookie>& upserts,
                                          const std::vector<CookieSlot>& removals, int64_t now,
                                          bool haveStore, SessionCookies& session) {
  const int64_t accessed = NextStamp();
  for (std::size_t i = 0; step == SqliteError::kNone && i < removals.size(); ++i) {
    if (haveStore) step = RemoveStored(removals[i], nullptr);
    session.Erase(removals[i]);
  }
  std::vector<std::string> sites;
  for (std::size_t i = 0; step == SqliteError::kNone && i < upserts.size(); ++i) {
    StoredCookie upsert{Normalised(upserts[i]), 0, accessed};
    const CookieSlot slot = SlotOf(upsert.cookie);
    const std::string site = CookieSite(std::get<0>(slot));
    sites.push_back(site);
    // RFC 6265 5.3 step 11.3: a cookie that replaces another keeps its
    // creation time, whether either of them is stored or in memory.
    const StoredCookie* inMemory = session.Find(slot);
    int64_t created = inMemory != nullptr ? inMemory->created : 0;
    if (upsert.cookie.expires != 0) {
      // A stored cookie in the slot keeps its own creation time.
      upsert.created = created != 0 ? created : NextStamp();
      step = UpsertStored(upsert, site);
      session.Erase(slot);
    } else {
      if (haveStore) step = RemoveStored(slot, created != 0 ? nullptr : &created);
      upsert.created = created != 0 ? created : NextStamp();
      session.Put(slot, upsert);
    }
  }
  if (step == SqliteError::kNone && !upserts.empty()) {
    std::sort(sites.begin(), sites.end());
    sites.erase(std::unique(sites.begin(), sites.end()), sites.end());
    step = EnforceLimits(sites, now, haveStore, session);
  }
  return step;
}

// Empties the stored slot; `created`, when not null, receives the creation
// time of the cookie that was there (unchanged when there was none).
SqliteError SqliteCookieJar::RemoveStored(const CookieSlot& slot, int64_t* created) {
  Statement statement = connection_.Use(kRemove);
  BindSlot(statement, slot);
  while (statement.Next()) {
    if (created != nullptr) *created = statement.ColumnInteger(0);
  }
  return statement.error();
}

SqliteError SqliteCookieJar::UpsertStored(const StoredCookie& stored, const std::string& site) {
  const Cookie& cookie = stored.cookie;
  Statement statement = connection_.Use(kUpsert);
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
  statement.Text(11, site);
  return statement.Run();
}

// Unique and increasing in this process, and close to the clock, so that the
// order holds beside other processes' cookies too. Mutex held.
int64_t SqliteCookieJar::NextStamp() {
  lastStamp_ = std::max(NowMicros(), lastStamp_ + 1);
  return lastStamp_;
}

// Whether the accesses in memory are to be written now. Mutex held.
bool SqliteCookieJar::AccessesDue(int64_t now) const {
  return !accesses_.empty() &&
         (now - accessesSince_ >= kAccessFlushSeconds || accesses_.size() > kCookiesInStore);
}

// Whether a stored access is too old to wait in memory for the next write:
// another process evicts by the stored one alone.
bool SqliteCookieJar::StoredAccessLags(int64_t storedMicros, int64_t accessedMicros) {
  return accessedMicros - storedMicros >= kAccessFlushSeconds * 1000000;
}

// A stored cookie's last access, with a later one still in memory.
int64_t SqliteCookieJar::AccessOf(const std::string& domain, int64_t stored) const {
  const auto found = accesses_.find(domain);
  return found == accesses_.end() ? stored : std::max(stored, found->second);
}

// The accesses not yet written, in the current write transaction. Mutex held.
SqliteError SqliteCookieJar::WriteAccesses() {
  SqliteError step = SqliteError::kNone;
  for (auto it = accesses_.begin(); step == SqliteError::kNone && it != accesses_.end(); ++it) {
    Statement access = connection_.Use(kAccess);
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
  if (!connection_.IsOpen()) {
    accesses_.clear();
    return;
  }
  cachedRows_.clear();  // the accesses change the rows
  connection_.WaitForLocks(false);
  {
    Transaction transaction(connection_, Transaction::Kind::kWrite);
    if (transaction.begun() == SqliteError::kNone && WriteAccesses() == SqliteError::kNone) {
      transaction.Commit();
    }
  }
  connection_.WaitForLocks(true);
  accesses_.clear();
}

}  // namespace velmo
