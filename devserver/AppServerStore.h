// The application server's state in SQLite: registered users, the sequence
// numbers seen from each, and the statistics they sent. Thread-safe: one
// connection, each operation one transaction under a mutex.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "devserver/SqliteDatabase.h"

namespace devserver {

enum class Admission {
  kAccepted,
  kUnknownUser,  // server code -2
  kReplayed,     // server code -5
};

class AppServerStore {
 public:
  // Sequence numbers are accepted once each, and only within this distance
  // below the highest one seen from the user, so that requests that one
  // installation sends from several threads at once may arrive in any order
  // (the anti-replay window of RFC 4303, 3.4.3).
  static constexpr uint32_t kSequenceWindow = 1024;

  // Opens or creates the database; throws std::runtime_error on failure.
  explicit AppServerStore(const std::string& path);
  ~AppServerStore();

  // A new user, its id never 0 and never handed out before. A request from a
  // known user id is first admitted under that user's sequence numbers; the
  // new user's numbers start at `sequence`.
  Admission Register(uint32_t requestUserId, uint32_t sequence, const std::string& payload,
                     int64_t receivedAt, uint32_t* newUserId);

  // Stores one statistics payload of a known user; *storedCount is the
  // number of statistics stored for the user, this one included.
  Admission AddStatistics(uint32_t userId, uint32_t sequence, const std::string& payload,
                          int64_t receivedAt, int64_t* storedCount);

  // A request that changes nothing but the user's sequence numbers. User id
  // 0 (an installation without an identity) is always accepted.
  Admission AdmitRequest(uint32_t userId, uint32_t sequence);

 private:
  struct Statements;

  Admission AdmitSequence(uint32_t userId, uint32_t sequence);

  std::mutex mutex_;
  SqliteDatabase db_;
  std::unique_ptr<Statements> statements_;
};

}  // namespace devserver
