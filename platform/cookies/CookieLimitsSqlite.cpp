// The limits of the SQLite cookie store (RFC 6265 5.3 step 12, 6.1):
// kCookiesPerDomain for each site, kCookiesInStore in all, with the product
// web site's cookies evicted last; applied after each write and to a file
// when it is opened over them.
#include "platform/cookies/CookieLimitsSqlite.h"

#include <algorithm>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/cookies/CookieQueriesSqlite.h"
#include "platform/cookies/CookieStore.h"

namespace velmo {

using namespace sqlitestore;

void SortForEviction(std::vector<EvictionCandidate>& candidates) {
  std::sort(candidates.begin(), candidates.end(),
            [](const EvictionCandidate& a, const EvictionCandidate& b) {
              return std::tie(a.productSite, a.lastAccess, a.created) <
                     std::tie(b.productSite, b.lastAccess, b.created);
            });
}

void KeepWithinSiteLimit(std::vector<StoredCookie>* cookies) {
  if (cookies->size() <= kCookiesPerDomain) return;
  std::stable_sort(cookies->begin(), cookies->end(),
                   [](const StoredCookie& a, const StoredCookie& b) {
                     return std::tie(a.lastAccess, a.created) > std::tie(b.lastAccess, b.created);
                   });
  std::map<std::string, std::string> siteOf;  // by domain: a request sees a few
  std::map<std::string, std::size_t> kept;    // by site
  auto beyondLimit = [&](const StoredCookie& stored) {
    auto site = siteOf.find(stored.cookie.domain);
    if (site == siteOf.end()) {
      site = siteOf.emplace(stored.cookie.domain, CookieSite(stored.cookie.domain)).first;
    }
    return ++kept[site->second] > kCookiesPerDomain;
  };
  cookies->erase(std::remove_if(cookies->begin(), cookies->end(), beyondLimit), cookies->end());
}

namespace {

// The number of cookies of one row of a COUNT query.
SqliteError CountOf(Statement& query, int64_t* count) {
  *count = 0;
  if (query.Next()) *count = query.ColumnInteger(0);
  return query.Run();
}

}  // namespace

// RFC 6265 5.3 step 12: of each site just written that holds more than
// kCookiesPerDomain, the expired cookies go, then the least recently used;
// then the total. Mutex held, in the write transaction when `haveStore`.
SqliteError SqliteCookieJar::EnforceLimits(const std::vector<std::string>& sites, int64_t now,
                                           bool haveStore, SessionCookies& session) {
  SqliteError step = SqliteError::kNone;
  for (std::size_t i = 0; step == SqliteError::kNone && i < sites.size(); ++i) {
    step = EnforceSiteLimit(sites[i], now, haveStore, session);
  }
  return step == SqliteError::kNone ? EnforceTotalLimit(now, haveStore, session) : step;
}

// Evicts the first `count` of `candidates` in the order of SortForEviction.
SqliteError SqliteCookieJar::Evict(std::vector<EvictionCandidate>& candidates, std::size_t count,
                                   SessionCookies& session) {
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
}

SqliteError SqliteCookieJar::EnforceSiteLimit(const std::string& site, int64_t now, bool haveStore,
                                              SessionCookies& session) {
  std::vector<EvictionCandidate> candidates;
  session.AddCandidates(site, &candidates);
  int64_t stored = 0;  // expired ones included
  if (haveStore) {
    Statement count = connection_.Use(kCountSite);
    count.Text(1, site);
    if (const SqliteError step = CountOf(count, &stored); step != SqliteError::kNone) return step;
  }
  if (static_cast<std::size_t>(stored) + candidates.size() <= kCookiesPerDomain) {
    return SqliteError::kNone;
  }
  if (stored > 0) {
    Statement purge = connection_.Use(kPurgeSite);
    purge.Text(1, site);
    purge.Integer(2, now);
    if (const SqliteError step = purge.Run(); step != SqliteError::kNone) return step;
    Statement query = connection_.Use(kSelectSite);
    query.Text(1, site);
    while (query.Next()) {
      std::string domain = query.ColumnText(0);
      const int64_t lastAccess = AccessOf(domain, query.ColumnInteger(3));
      candidates.push_back({{std::move(domain), query.ColumnText(1), query.ColumnText(2)},
                            lastAccess,
                            query.ColumnInteger(4),
                            true,
                            false});
    }
    if (query.error() != SqliteError::kNone) return query.error();
  }
  if (candidates.size() <= kCookiesPerDomain) return SqliteError::kNone;
  return Evict(candidates, candidates.size() - kCookiesPerDomain, session);
}

// When the store holds more than kCookiesInStore: every expired cookie, then
// the least recently used of all but the product web site's, then, while
// still over, the product web site's own.
SqliteError SqliteCookieJar::EnforceTotalLimit(int64_t now, bool haveStore,
                                               SessionCookies& session) {
  auto countStored = [&](int64_t* count) {
    *count = 0;
    if (!haveStore) return SqliteError::kNone;
    Statement query = connection_.Use(kCount);
    return CountOf(query, count);
  };
  int64_t stored = 0;
  SqliteError step = countStored(&stored);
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
  const std::string productSite = ProductCookieSite();
  std::vector<EvictionCandidate> candidates;
  std::size_t others = 0;
  auto readRows = [&](Statement& query) {
    while (query.Next()) {
      std::string domain = query.ColumnText(0);
      const int64_t lastAccess = AccessOf(domain, query.ColumnInteger(3));
      // A row that an earlier version wrote has no site yet.
      const bool ofProduct = InCookieSite(domain, productSite);
      if (!ofProduct) ++others;
      candidates.push_back({{std::move(domain), query.ColumnText(1), query.ColumnText(2)},
                            lastAccess,
                            query.ColumnInteger(4),
                            true,
                            ofProduct});
    }
    return query.error();
  };
  if (haveStore) {
    // The stored order lacks the accesses still in memory: the cookies of
    // those domains (kCookiesPerDomain at most for each) may stand among the
    // first rows, so as many more rows are read.
    Statement query = connection_.Use(kLeastRecent);
    query.Integer(1, static_cast<int64_t>(excess + accesses_.size() * kCookiesPerDomain));
    query.Text(2, productSite);
    if (const SqliteError read = readRows(query); read != SqliteError::kNone) return read;
  }
  const std::size_t before = candidates.size();
  session.AddAllCandidates(productSite, &candidates);
  for (std::size_t i = before; i < candidates.size(); ++i) others += !candidates[i].productSite;
  if (haveStore && others < excess && !productSite.empty()) {
    Statement query = connection_.Use(kSelectSite);
    query.Text(1, productSite);
    if (const SqliteError read = readRows(query); read != SqliteError::kNone) return read;
  }
  return Evict(candidates, excess, session);
}

// A file that an earlier version wrote (or one migrated from it) may hold
// cookies without a site and any number of them: the sites are assigned and
// the limits applied, in one write transaction that does not wait for
// another process's. Mutex held, the connection open, no transaction.
SqliteError SqliteCookieJar::HoldStoreToLimits(int64_t now) {
  // First a look that takes no lock.
  auto crowdedSites = [&](std::vector<std::string>* sites) {
    Statement query = connection_.Use(kCrowdedSites);
    query.Integer(1, static_cast<int64_t>(kCookiesPerDomain));
    while (query.Next()) sites->push_back(query.ColumnText(0));
    return query.error();
  };
  std::vector<std::string> unassigned;
  {
    Statement query = connection_.Use(kUnassigned);
    while (query.Next()) unassigned.push_back(query.ColumnText(0));
    if (query.error() != SqliteError::kNone) return query.error();
  }
  std::vector<std::string> sites;
  if (const SqliteError step = crowdedSites(&sites); step != SqliteError::kNone) return step;
  int64_t total = 0;
  {
    Statement query = connection_.Use(kCount);
    if (const SqliteError step = CountOf(query, &total); step != SqliteError::kNone) return step;
  }
  if (unassigned.empty() && sites.empty() &&
      static_cast<std::size_t>(total) + session_.size() <= kCookiesInStore) {
    return SqliteError::kNone;
  }

  cachedRows_.clear();
  connection_.WaitForLocks(false);
  Transaction transaction(connection_, Transaction::Kind::kWrite);
  connection_.WaitForLocks(true);
  if (transaction.begun() != SqliteError::kNone) return transaction.begun();
  SqliteError step = SqliteError::kNone;
  for (std::size_t i = 0; step == SqliteError::kNone && i < unassigned.size(); ++i) {
    Statement assign = connection_.Use(kAssign);
    const std::string site = CookieSite(unassigned[i]);
    assign.Text(1, unassigned[i]);
    assign.Text(2, site);
    step = assign.Run();
  }
  sites.clear();
  if (step == SqliteError::kNone) step = crowdedSites(&sites);
  SessionCookies session(session_);
  try {
    if (step == SqliteError::kNone) step = EnforceLimits(sites, now, true, session);
    if (step == SqliteError::kNone) step = transaction.Commit();
  } catch (...) {
    session.Undo();
    throw;
  }
  if (step != SqliteError::kNone) session.Undo();
  return step;
}

}  // namespace velmo
