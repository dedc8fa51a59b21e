// The SQLite cookie store behind InternetSetCookie / InternetGetCookie and
// behind ProcessCookieJar(), the jar of every HTTP request.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "platform/cookies/CookieRules.h"
#include "platform/http/CookieJar.h"

struct sqlite3;
struct sqlite3_stmt;

namespace velmo {

// A cookie's slot: domain, path and name (RFC 6265 5.3 step 11).
using CookieSlot = std::tuple<std::string, std::string, std::string>;
CookieSlot SlotOf(const Cookie& cookie);

class SqliteCookieJar final : public CookieJar {
 public:
  // The one store of the process, never destroyed.
  static SqliteCookieJar& Instance();

  // A store that cannot be read gives a request no cookies, and one that
  // cannot be written loses what the request set; the request itself goes
  // on, as with the platform's cookie services.
  std::vector<Cookie> Unexpired(int64_t now) override;
  void Apply(const std::vector<Cookie>& stored, const std::vector<Cookie>& removed,
             int64_t now) override;

  // One transaction: the removals, then the upserts (a cookie already in its
  // slot keeps its creation time), then the purge of what expired by `now`.
  // Returns 0 or a kCookieError* number.
  uint32_t Write(const std::vector<StoredCookie>& upserts, const std::vector<CookieSlot>& removals,
                 int64_t now);

  // Appends the cookies unexpired at `now` whose domain is one of `domains`,
  // or of every domain when `domains` is null. Returns 0 or a kCookieError*
  // number (then nothing is appended).
  uint32_t Live(const std::vector<std::string>* domains, int64_t now,
                std::vector<StoredCookie>* cookies);

 private:
  SqliteCookieJar() = default;

  void FollowEnvironment();
  void Disconnect();
  uint32_t Connect(bool create);
  uint32_t WritePersistent(const std::vector<StoredCookie>& upserts,
                           const std::vector<CookieSlot>& removals, int64_t now);
  uint32_t ReadPersistent(const std::vector<std::string>* domains, int64_t now,
                          std::vector<StoredCookie>* cookies);

  std::mutex mutex_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* selectAll_ = nullptr;
  sqlite3_stmt* selectDomain_ = nullptr;
  sqlite3_stmt* upsert_ = nullptr;
  sqlite3_stmt* remove_ = nullptr;
  sqlite3_stmt* purge_ = nullptr;
  std::string path_;  // of the open connection
  dev_t device_ = 0;
  ino_t inode_ = 0;
  std::string sessionPath_;  // the store the session cookies belong to
  std::map<CookieSlot, StoredCookie> session_;
};

}  // namespace velmo
