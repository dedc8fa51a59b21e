// The cookie store on SQLite: cookies.db in WAL mode, one transaction per
// change, a busy wait for other processes, and no silent re-creation of a
// damaged file. This file: the connection, the session cookies and the
// reads; writes and limits are in CookieLimitsSqlite.cpp.
#include "platform/cookies/CookieStoreSqlite.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <optional>
#include <utility>

#include "platform/cookies/CookieLimitsSqlite.h"
#include "platform/cookies/CookieQueriesSqlite.h"
#include "platform/cookies/CookieStore.h"
#include "platform/xdg/XdgPaths.h"

namespace velmo {

using namespace sqlitestore;

CookieSlot SlotOf(const Cookie& cookie) {
  return {LowerCase(cookie.domain), cookie.path, cookie.name};
}

std::string CookieStorePath() {
  std::string path;
  CookieStorePath(&path);
  return path;
}

void CookieStorePath(std::string* path) {
  XdgDataHome(path);
  if (!path->empty()) path->append("/velmo/cookies.db");
}

namespace {

// The jar itself stays at unload and exit: a request still running on
// another thread opens the store again.
ClosedAtUnload<SqliteCookieJar> g_closer;

}  // namespace

SqliteCookieJar::SqliteCookieJar() : connection_(kSchema) {}

SqliteCookieJar& SqliteCookieJar::Instance() {
  // Constructed on first use in static storage and never destroyed, so that
  // requests still running on other threads at exit can use it.
  static SqliteCookieJar* const jar = [] {
    static NeverDestroyed<SqliteCookieJar> storage;
    g_closer.Watch(storage.get());
    return &storage.get();
  }();
  return *jar;
}

void SqliteCookieJar::Close() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!accesses_.empty()) FlushAccesses();
  connection_.Close();
  std::map<std::string, std::vector<StoredCookie>>().swap(cachedRows_);
  // An unloaded copy of the library leaves no memory behind either; the
  // session cookies end with it.
  std::string().swap(sessionPath_);
  std::string().swap(currentPath_);
  std::map<CookieSlot, StoredCookie>().swap(session_);
}

CookieJar& ProcessCookieJar() { return SqliteCookieJar::Instance(); }

std::vector<Cookie> SqliteCookieJar::ForHost(const std::string& host, int64_t now) {
  const std::vector<std::string> domains = CandidateDomains(host);
  std::vector<StoredCookie> unexpired;
  std::vector<Cookie> cookies;
  if (Unexpired(&domains, now, &unexpired) != 0) return cookies;
  std::stable_sort(
      unexpired.begin(), unexpired.end(),
      [](const StoredCookie& a, const StoredCookie& b) { return a.created < b.created; });
  for (StoredCookie& stored : unexpired) cookies.push_back(std::move(stored.cookie));
  return cookies;
}

std::string SqliteCookieJar::RequestHeader(const CookieTarget& target, int64_t now) {
  std::lock_guard<std::mutex> guard(mutex_);
  FollowEnvironment();
  const SqliteError error = Connect(false, now);
  // Most requests of a process that keeps no cookies end here.
  if (error == SqliteError::kNoFile && session_.empty()) return std::string();
  const std::vector<std::string> domains = CandidateDomains(target.host);
  std::vector<StoredCookie> unexpired;
  if (CollectUnexpired(error, &domains, now, &unexpired) != 0) return std::string();
  return CookieRequestHeader(unexpired, target, now);
}

void SqliteCookieJar::Apply(const std::vector<Cookie>& stored, const std::vector<Cookie>& removed,
                            int64_t now) {
  std::vector<CookieSlot> removals;
  for (const Cookie& cookie : removed) removals.push_back(SlotOf(cookie));
  Write(stored, removals, now);
}

uint32_t SqliteCookieJar::Unexpired(const std::vector<std::string>* domains, int64_t now,
                                    std::vector<StoredCookie>* cookies) {
  std::lock_guard<std::mutex> guard(mutex_);
  FollowEnvironment();
  return CollectUnexpired(Connect(false, now), domains, now, cookies);
}

// Unexpired once connected (`error` is what Connect gave). Mutex held.
uint32_t SqliteCookieJar::CollectUnexpired(SqliteError error,
                                           const std::vector<std::string>* domains, int64_t now,
                                           std::vector<StoredCookie>* cookies) {
  if (error != SqliteError::kNone && error != SqliteError::kNoFile) return CookieErrorFor(error);
  std::vector<StoredCookie> found;
  if (error == SqliteError::kNone) {
    if (const uint32_t readError = ReadStored(domains, now, &found)) return readError;
  }
  const std::size_t storedCount = found.size();
  if (domains == nullptr) {
    for (const auto& entry : session_) found.push_back(entry.second);
  } else {
    // RFC 6265 5.4 step 3.
    const int64_t accessed = NextStamp();
    if (accesses_.empty()) accessesSince_ = now;
    bool lagging = false;
    const std::string* domain = nullptr;
    for (std::size_t i = 0; i < storedCount; ++i) {
      const StoredCookie& stored = found[i];
      lagging = lagging || StoredAccessLags(stored.lastAccess, accessed);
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
    KeepWithinSiteLimit(&found);
    if (lagging || AccessesDue(now)) FlushAccesses();
  }
  if (cookies->empty()) {
    cookies->swap(found);
  } else {
    cookies->insert(cookies->end(), std::make_move_iterator(found.begin()),
                    std::make_move_iterator(found.end()));
  }
  return 0;
}

// Session cookies belong to the store of the environment they were set in
// (tests point HOME elsewhere between cases).
void SqliteCookieJar::FollowEnvironment() {
  CookieStorePath(&currentPath_);
  if (currentPath_ != sessionPath_) {
    session_.clear();
    accesses_.clear();
    sessionPath_ = currentPath_;
  }
}

// kNone with a usable connection; kNoFile when no store file exists and
// `create` is false. Each new connection's file is held to the limits; one
// that cannot be now (another process writes) is tried again at the next
// use, and meanwhile no request is handed more than the limits allow. Mutex
// held, after FollowEnvironment, which found the current environment's path.
SqliteError SqliteCookieJar::Connect(bool create, int64_t now) {
  const SqliteError error = connection_.Connect(sessionPath_, create);
  if (error != SqliteError::kNone || connection_.InTransaction()) return error;
  if (limitsCheckedAt_ != connection_.Closes()) {
    limitsCheckedAt_ = connection_.Closes();
    limitsHeld_ = false;
  }
  if (!limitsHeld_) limitsHeld_ = HoldStoreToLimits(now) == SqliteError::kNone;
  return SqliteError::kNone;
}

uint32_t SqliteCookieJar::ReadStored(const std::vector<std::string>* domains, int64_t now,
                                     std::vector<StoredCookie>* cookies) {
  if (domains == nullptr) {
    Statement query = connection_.Use(kSelectAll);
    query.Integer(1, now);
    while (query.Next()) cookies->push_back(CookieFromRow(query));
    return CookieErrorFor(query.error());
  }
  std::vector<const std::string*> unread;
  if (!CachedRowsValid()) cachedRows_.clear();
  for (const std::string& domain : *domains) {
    if (cachedRows_.count(domain) == 0) unread.push_back(&domain);
  }
  if (!unread.empty()) {
    // The rows of a domain stay in memory until the file changes; so many
    // domains that they would take much memory start them afresh.
    constexpr std::size_t kMostCachedDomains = 512;
    if (cachedRows_.size() + unread.size() > kMostCachedDomains) cachedRows_.clear();
    if (const SqliteError error = ReadDomains(unread, now); error != SqliteError::kNone) {
      cachedRows_.clear();
      return CookieErrorFor(error);
    }
  }
  std::vector<const std::vector<StoredCookie>*> rows;
  rows.reserve(domains->size());
  std::size_t count = cookies->size();
  for (const std::string& domain : *domains) {
    rows.push_back(&cachedRows_[domain]);
    count += rows.back()->size();
  }
  cookies->reserve(count);
  for (const std::vector<StoredCookie>* domainRows : rows) {
    for (const StoredCookie& stored : *domainRows) {
      if (!stored.cookie.ExpiredAt(now)) cookies->push_back(stored);
    }
  }
  return 0;
}

// Whether the rows in memory still are the file's: the same connection, and
// no other connection has committed since they were read. A domain's SELECT
// costs several microseconds, and a request looks up the host and each of
// its parent domains; reading the data version, a read transaction, took
// 9.6 us of a 1 KiB request (two locks and SQLite's code, out of the cache
// after the transfer before), so it is asked only when the wal-index header
// shows a commit or cannot tell. Mutex held, the connection open.
bool SqliteCookieJar::CachedRowsValid() {
  if (cachedVersion_ >= 0 && cachedCloses_ == connection_.Closes() &&
      connection_.SeesNoCommitSinceMark()) {
    return true;
  }
  connection_.MarkCommits();
  int64_t version = -1;
  const bool read = connection_.DataVersion(&version) == SqliteError::kNone;
  const bool valid = read && cachedCloses_ == connection_.Closes() && version == cachedVersion_;
  cachedCloses_ = connection_.Closes();
  cachedVersion_ = read ? version : -1;
  return valid;
}

// Reads the stored rows of `domains` into cachedRows_; several domains in one
// read transaction, so that all come from one state. Mutex held.
SqliteError SqliteCookieJar::ReadDomains(const std::vector<const std::string*>& domains,
                                         int64_t now) {
  std::optional<Transaction> transaction;
  if (domains.size() > 1) transaction.emplace(connection_, Transaction::Kind::kRead);
  SqliteError step = transaction ? transaction->begun() : SqliteError::kNone;
  for (std::size_t i = 0; step == SqliteError::kNone && i < domains.size(); ++i) {
    std::vector<StoredCookie>& rows = cachedRows_[*domains[i]];
    rows.clear();
    Statement query = connection_.Use(kSelectDomain);
    query.Text(1, *domains[i]);
    query.Integer(2, now);
    query.Integer(3, static_cast<int64_t>(kCookiesPerDomain));
    while (query.Next()) rows.push_back(CookieFromRow(query));
    step = query.error();
  }
  if (step == SqliteError::kNone && transaction) step = transaction->Commit();
  return step;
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
