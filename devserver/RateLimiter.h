// The application server's "busy" answer: a token bucket that admits a
// configured number of requests per second, with bursts of up to one second's
// worth. Thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

namespace devserver {

class RateLimiter {
 public:
  // 0 admits everything.
  explicit RateLimiter(uint32_t requestsPerSecond);

  // True when the request may be served now; a refused request uses nothing.
  bool Admit();

 private:
  using Clock = std::chrono::steady_clock;

  const double rate_;
  std::mutex mutex_;
  double tokens_;
  Clock::time_point last_;
};

}  // namespace devserver
