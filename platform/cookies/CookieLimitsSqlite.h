// The parts of the SQLite cookie store's limits that its writes share: the
// cookies a limit may evict, in the order it evicts them, and the session
// cookies as one write changes them.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/cookies/CookieSites.h"
#include "platform/cookies/CookieStoreSqlite.h"

namespace velmo {

// A cookie the limits may evict, stored or in memory.
struct EvictionCandidate {
  CookieSlot slot;
  int64_t lastAccess = 0;
  int64_t created = 0;
  bool stored = false;
  bool productSite = false;  // of the product web site: evicted last
};

// Priority, then least recently used, as browsers evict: for the total
// limit the product web site's cookies come after every other; of equal
// priority the least recently accessed goes first (RFC 6265 5.3 step 12),
// of equal access the oldest.
void SortForEviction(std::vector<EvictionCandidate>& candidates);

// At most kCookiesPerDomain of each site, the most recently used: what a
// request may be handed from a file over its limits.
void KeepWithinSiteLimit(std::vector<StoredCookie>* cookies);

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
  // The session cookies of `site`, as candidates for eviction.
  void AddCandidates(const std::string& site, std::vector<EvictionCandidate>* out) const {
    for (const auto& [slot, cookie] : cookies_) {
      if (InCookieSite(std::get<0>(slot), site)) {
        out->push_back({slot, cookie.lastAccess, cookie.created, false, false});
      }
    }
  }
  // Every session cookie, those of `productSite` marked.
  void AddAllCandidates(const std::string& productSite, std::vector<EvictionCandidate>* out) const {
    for (const auto& [slot, cookie] : cookies_) {
      out->push_back({slot, cookie.lastAccess, cookie.created, false,
                      InCookieSite(std::get<0>(slot), productSite)});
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

}  // namespace velmo
