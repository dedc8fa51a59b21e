// The SQLite cookie store's file, shared by its sources: the schema, the
// queries, the row layout of the cookies table and the store's error
// numbers for the connection's errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

#include "platform/cookies/CookieRules.h"
#include "platform/cookies/CookieStore.h"
#include "platform/cookies/CookieStoreSqlite.h"
#include "platform/sqlite/SqliteConnection.h"

namespace velmo {
namespace sqlitestore {

using Statement = SqliteConnection::Statement;
using Transaction = SqliteConnection::Transaction;

// The persistent statements, by their index in kQueries.
enum Query : std::size_t {
  kSelectAll,
  kSelectDomain,
  kUpsert,
  kRemove,
  kAccess,
  kPurgeSite,
  kCountSite,
  kSelectSite,
  kPurge,
  kCount,
  kLeastRecent,
  kUnassigned,
  kAssign,
  kCrowdedSites,
};

// The two queries of whole cookies read the columns in CookieFromRow's order.
// A site column is empty for the rows that a process of an earlier version
// wrote; SqliteCookieJar assigns their site when it opens the file.
inline constexpr const char* kQueries[] = {
    "SELECT domain, path, name, value, host_only, secure, http_only, expires, created,"
    " last_access FROM cookies WHERE expires > ?1",
    // The domain's most recently used first, at most ?3 of them.
    "SELECT domain, path, name, value, host_only, secure, http_only, expires, created,"
    " last_access FROM cookies WHERE domain = ?1 AND expires > ?2"
    " ORDER BY last_access DESC, created DESC LIMIT ?3",
    "INSERT INTO cookies(domain, path, name, value, host_only, secure, http_only, expires,"
    " created, last_access, site) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)"
    " ON CONFLICT(domain, path, name) DO UPDATE SET value = excluded.value,"
    " host_only = excluded.host_only, secure = excluded.secure,"
    " http_only = excluded.http_only, expires = excluded.expires,"
    " last_access = excluded.last_access, site = excluded.site",
    "DELETE FROM cookies WHERE domain = ?1 AND path = ?2 AND name = ?3 RETURNING created",
    "UPDATE cookies SET last_access = ?2 WHERE domain = ?1 AND last_access < ?2",
    "DELETE FROM cookies WHERE site = ?1 AND expires <= ?2",
    "SELECT COUNT(*) FROM cookies WHERE site = ?1",
    "SELECT domain, path, name, last_access, created FROM cookies WHERE site = ?1",
    "DELETE FROM cookies WHERE expires <= ?1",
    "SELECT COUNT(*) FROM cookies",
    // The least recently used outside the site ?2 (none when it is empty).
    "SELECT domain, path, name, last_access, created FROM cookies"
    " WHERE ?2 = '' OR site <> ?2 ORDER BY last_access, created LIMIT ?1",
    "SELECT DISTINCT domain FROM cookies WHERE site = ''",
    "UPDATE cookies SET site = ?2 WHERE domain = ?1 AND site = ''",
    "SELECT site FROM cookies GROUP BY site HAVING COUNT(*) > ?1",
};
static_assert(std::size(kQueries) == kCrowdedSites + 1, "one query for each Query");

// Version 2 added each cookie's last access, and the index that finds the
// least recently used cookies; version 3 each cookie's site (CookieSite of
// its domain), by which the limit per domain counts, and its index.
inline constexpr SqliteSchema::Upgrade kUpgrades[] = {
    // From version 0, the first one. Its cookies count as last used when
    // they were created. (The defaults serve a process of that version
    // still running: its inserts name neither column.)
    {0,
     "ALTER TABLE cookies ADD COLUMN last_access INTEGER NOT NULL DEFAULT 0;"
     "UPDATE cookies SET last_access = created;"
     "CREATE INDEX cookies_by_access ON cookies(last_access, created);"
     "ALTER TABLE cookies ADD COLUMN site TEXT NOT NULL DEFAULT '';"
     "CREATE INDEX cookies_by_site ON cookies(site, last_access, created)"},
    {2,
     "ALTER TABLE cookies ADD COLUMN site TEXT NOT NULL DEFAULT '';"
     "CREATE INDEX cookies_by_site ON cookies(site, last_access, created)"},
};
inline constexpr SqliteSchema kSchema = {
    "CREATE TABLE cookies(domain TEXT NOT NULL, path TEXT NOT NULL, name TEXT NOT NULL,"
    " value TEXT NOT NULL, host_only INTEGER NOT NULL, secure INTEGER NOT NULL,"
    " http_only INTEGER NOT NULL, expires INTEGER NOT NULL CHECK(expires > 0),"
    " created INTEGER NOT NULL, last_access INTEGER NOT NULL DEFAULT 0,"
    " site TEXT NOT NULL DEFAULT '', PRIMARY KEY(domain, path, name)) WITHOUT ROWID;"
    "CREATE INDEX cookies_by_access ON cookies(last_access, created);"
    "CREATE INDEX cookies_by_site ON cookies(site, last_access, created)",
    3,
    kUpgrades,
    std::size(kUpgrades),
    kQueries,
    std::size(kQueries)};

// The store's number for a connection's error: a file that is no whole
// cookie store is damaged; anything else is the store failing.
inline uint32_t CookieErrorFor(SqliteError error) {
  switch (error) {
    case SqliteError::kNone:
      return 0;
    case SqliteError::kDamaged:
      return kCookieErrorStoreDamaged;
    case SqliteError::kNoFile:
    case SqliteError::kUnavailable:
    case SqliteError::kFailed:
      break;
  }
  return kCookieErrorStoreFailed;
}

inline void BindSlot(Statement& statement, const CookieSlot& slot) {
  statement.Text(1, std::get<0>(slot));
  statement.Text(2, std::get<1>(slot));
  statement.Text(3, std::get<2>(slot));
}

inline StoredCookie CookieFromRow(Statement& row) {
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

}  // namespace sqlitestore
}  // namespace velmo
