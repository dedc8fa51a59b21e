// The SQLite cookie store behind InternetSetCookie / InternetGetCookie and
// behind ProcessCookieJar(), the jar of every HTTP request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "base/NeverDestroyed.h"
#include "platform/cookies/CookieRules.h"
#include "platform/cookies/CookieJar.h"
#include "platform/sqlite/SqliteConnection.h"

namespace velmo {

// A cookie's slot: domain, path and name (RFC 6265 5.3 step 11).
using CookieSlot = std::tuple<std::string, std::string, std::string>;
CookieSlot SlotOf(const Cookie& cookie);

class SessionCookies;
struct EvictionCandidate;

class SqliteCookieJar final : public CookieJar {
 public:
  // The one store of the process, never destroyed.
  static SqliteCookieJar& Instance();

  // Writes the accesses still in memory, closes the connection and lets the
  // session cookies go; the next use opens the store again.
  void Close();

  // A store that cannot be read gives a request no cookies, and one that
  // cannot be written loses what the request set; the request itself goes
  // on, as with the platform's cookie services.
  std::vector<Cookie> ForHost(const std::string& host, int64_t now) override;
  std::string RequestHeader(const CookieTarget& target, int64_t now) override;
  void Apply(const std::vector<Cookie>& stored, const std::vector<Cookie>& removed,
             int64_t now) override;

  // One transaction: the removals, then the upserts in their order (one
  // expired at `now` is a removal; a cookie already in its slot keeps its
  // creation time, a new one is created after every cookie before it; each
  // counts as accessed now), then the limits (kCookiesPerDomain for each
  // site, kCookiesInStore), with cookies expired at `now` evicted first. Returns 0
  // or a kCookieError* number; on an error nothing changed.
  uint32_t Write(const std::vector<Cookie>& upserts, const std::vector<CookieSlot>& removals,
                 int64_t now);

  // Appends the cookies unexpired at `now` whose domain is one of `domains`,
  // which counts as their access; or, when `domains` is null, every
  // unexpired cookie, untouched. Returns 0 or a kCookieError* number (then
  // nothing is appended). Of one site, at most kCookiesPerDomain are
  // appended, the most recently used, however many a file over its limits
  // holds. This process's limits see the accesses at once; the file gets
  // them at once when the one it holds is a minute old, else once they are
  // a minute old, with a write or on their own: another process's eviction
  // sees a cookie in use as used within the minute, and a read never waits
  // for another process's write.
  uint32_t Unexpired(const std::vector<std::string>* domains, int64_t now,
                     std::vector<StoredCookie>* cookies);

 private:
  friend class NeverDestroyed<SqliteCookieJar>;
  SqliteCookieJar();

  void FollowEnvironment();
  SqliteError Connect(bool create, int64_t now);
  SqliteError HoldStoreToLimits(int64_t now);
  int64_t NextStamp();
  SqliteError RemoveStored(const CookieSlot& slot, int64_t* created);
  SqliteError UpsertStored(const StoredCookie& stored, const std::string& site);
  SqliteError WriteChanges(SqliteError step, const std::vector<Cookie>& upserts,
                           const std::vector<CookieSlot>& removals, int64_t now, bool haveStore,
                           SessionCookies& session);
  SqliteError EnforceLimits(const std::vector<std::string>& sites, int64_t now, bool haveStore,
                            SessionCookies& session);
  SqliteError EnforceSiteLimit(const std::string& site, int64_t now, bool haveStore,
                               SessionCookies& session);
  SqliteError EnforceTotalLimit(int64_t now, bool haveStore, SessionCookies& session);
  SqliteError Evict(std::vector<EvictionCandidate>& candidates, std::size_t count,
                    SessionCookies& session);
  uint32_t CollectUnexpired(SqliteError error, const std::vector<std::string>* domains, int64_t now,
                            std::vector<StoredCookie>* cookies);
  uint32_t ReadStored(const std::vector<std::string>* domains, int64_t now,
                      std::vector<StoredCookie>* cookies);
  bool CachedRowsValid();
  SqliteError ReadDomains(const std::vector<const std::string*>& domains, int64_t now);
  bool AccessesDue(int64_t now) const;
  static bool StoredAccessLags(int64_t storedMicros, int64_t accessedMicros);
  int64_t AccessOf(const std::string& domain, int64_t stored) const;
  SqliteError WriteAccesses();
  void FlushAccesses();

  std::mutex mutex_;
  SqliteConnection connection_;
  int64_t lastStamp_ = 0;
  // Accesses of stored cookies not yet written, by domain (a retrieval uses
  // every cookie of a domain), and the `now` of the oldest.
  std::map<std::string, int64_t> accesses_;
  int64_t accessesSince_ = 0;
  std::string sessionPath_;  // the store the session cookies belong to
  std::string currentPath_;  // the environment's store at the latest look, storage kept
  std::map<CookieSlot, StoredCookie> session_;
  // The connection (by its Closes()) whose file was last held to the
  // limits, and whether that succeeded: a file that an earlier version
  // wrote, or one migrated from it, may hold any number of cookies.
  unsigned limitsCheckedAt_ = ~0u;
  bool limitsHeld_ = false;
  // The stored rows of each domain a request asked for, none included, as
  // kSelectDomain read them: a request reads the file only when another
  // connection has committed since (PRAGMA data_version), or this one has
  // written (which empties them). Valid for the connection (by its Closes())
  // and the data version they were read at.
  std::map<std::string, std::vector<StoredCookie>> cachedRows_;
  unsigned cachedCloses_ = ~0u;
  int64_t cachedVersion_ = -1;
};

}  // namespace velmo
