// The writes of the SQLite cookie store: one transaction for each change,
// the creation order of new cookies, the recorded accesses, and the limits
// per domain and in all (RFC 6265 5.3 step 12, 6.1).
#include <algorithm>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/cookies/CookieQueriesSqlite.h"
#include "platform/cookies/CookieStore.h"
#include "platform/cookies/CookieStoreSqlite.h"

namespace velmo {

using namespace sqlitestore;

namespace {

// How long accesses of stored cookies may wait in memory for a write.
constexpr int64_t kAccessFlushSeconds = 60;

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
    undo_.emplace_back(
        slot, found == cookies_.end() ? std::nullopt : std::optional<StoredCookie>(found->second));
  }

  std::map<CookieSlot, StoredCookie>& cookies_;
  std::vector<std::pair<CookieSlot, std::optional<StoredCookie>>> undo_;
};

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
  const SqliteError error = Connect(persistentWrite);
  // Without a store file only session cookies change, and no stored one can
  // clash.
  if (error != SqliteError::kNone && error != SqliteError::kNoFile) return CookieErrorFor(error);
  const bool haveStore = error == SqliteError::kNone;
  std::optional<Transaction> transaction;
  if (haveStore) {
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
  std::vector<std::string> domains;
  for (std::size_t i = 0; step == SqliteError::kNone && i < upserts.size(); ++i) {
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
  if (step == SqliteError::kNone && !upserts.empty()) {
    std::sort(domains.begin(), domains.end());
    domains.erase(std::unique(domains.begin(), domains.end()), domains.end());
    step = EnforceLimits(domains, now, haveStore, session);
  }
  return step;
}

// RFC 6265 5.3 step 12: of each domain just written that holds more than
// kCookiesPerDomain, the expired cookies go, then the least recently used; then,
// when the store holds more than kCookiesInStore, every expired cookie and
// then the least recently used of all. Mutex held, in the write transaction.
SqliteError SqliteCookieJar::EnforceLimits(const std::vector<std::string>& domains, int64_t now,
                                           bool haveStore, SessionCookies& session) {
  auto evict = [&](std::vector<Candidate>& candidates, std::size_t count) {
    SortForEviction(candidates);
    SqliteError step = SqliteError::kNone;
    for (std::size_t i = 0; step == SqliteError::kNone && i < count && i < candidates.size(); ++i) {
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
    if (query.Next()) *count = query.ColumnInteger(0);
    return query.Run();
  };
  SqliteError step = SqliteError::kNone;
  for (std::size_t i = 0; step == SqliteError::kNone && i < domains.size(); ++i) {
    std::vector<Candidate> candidates;
    session.AddCandidates(domains[i], &candidates);
    int64_t stored = 0;  // expired ones included
    if (haveStore) {
      Statement count = connection_.Use(kCountDomain);
      count.Text(1, domains[i]);
      step = countOf(count, &stored);
    }
    if (step != SqliteError::kNone) break;
    if (static_cast<std::size_t>(stored) + candidates.size() <= kCookiesPerDomain) continue;
    if (stored > 0) {
      Statement purge = connection_.Use(kPurgeDomain);
      purge.Text(1, domains[i]);
      purge.Integer(2, now);
      step = purge.Run();
      if (step != SqliteError::kNone) break;
      Statement query = connection_.Use(kSelectDomain);
      query.Text(1, domains[i]);
      query.Integer(2, now);
      while (query.Next()) {
        const StoredCookie row = CookieFromRow(query);
        candidates.push_back(
            {SlotOf(row.cookie), AccessOf(domains[i], row.lastAccess), row.created, true});
      }
      step = query.error();
      if (step != SqliteError::kNone) break;
    }
    if (candidates.size() > kCookiesPerDomain) {
      step = evict(candidates, candidates.size() - kCookiesPerDomain);
    }
  }

  auto countStored = [&](int64_t* count) {
    *count = 0;
    if (!haveStore) return SqliteError::kNone;
    Statement query = connection_.Use(kCount);
    return countOf(query, count);
  };
  int64_t stored = 0;
  if (step == SqliteError::kNone) step = countStored(&stored);
  if (step != SqliteError::kNone ||
      static_cast<std::size_t>(stored) + session.size() <= kCookiesInStore) {
    return step;
  }
  if (haveStore) {
    Statement purge = connection_.Use(kPurge);
    purge.Integer(1, now);
    step = purge.Run();
    if (step == SqliteError::kNone) step = countStored(&stored);
  }
  const std::size_t total = static_cast<std::size_t>(stored) + session.size();
  if (step != SqliteError::kNone || total <= kCookiesInStore) return step;
  const std::size_t excess = total - kCookiesInStore;
  std::vector<Candidate> candidates;
  if (haveStore) {
    // The stored order lacks the accesses still in memory: the cookies of
    // those domains (kCookiesPerDomain at most for each) may stand among the
    // first rows, so as many more rows are read.
    Statement query = connection_.Use(kLeastRecent);
    query.Integer(1, static_cast<int64_t>(excess + accesses_.size() * kCookiesPerDomain));
    while (query.Next()) {
      std::string domain = query.ColumnText(0);
      const int64_t lastAccess = AccessOf(domain, query.ColumnInteger(3));
      candidates.push_back({{std::move(domain), query.ColumnText(1), query.ColumnText(2)},
                            lastAccess,
                            query.ColumnInteger(4),
                            true});
    }
    step = query.error();
    if (step != SqliteError::kNone) return step;
  }
  session.AddAllCandidates(&candidates);
  return evict(candidates, excess);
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

SqliteError SqliteCookieJar::UpsertStored(const StoredCookie& stored) {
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
