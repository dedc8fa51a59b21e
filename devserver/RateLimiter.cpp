// Token bucket for the requests-per-second limit.
#include "devserver/RateLimiter.h"

#include <algorithm>

namespace devserver {

// Admits requests while at least one token is left, refilling by elapsed time. The bucket starts
// full, so a limit of 5 allows five requests at once.
RateLimiter::RateLimiter(uint32_t requestsPerSecond)
    : rate_(requestsPerSecond), tokens_(requestsPerSecond), last_(Clock::now()) {}

bool RateLimiter::Admit() {
  if (rate_ == 0) return true;
  std::lock_guard<std::mutex> lock(mutex_);
  const Clock::time_point now = Clock::now();
  const double elapsed = std::chrono::duration<double>(now - last_).count();
  last_ = now;
  // At a rate of 5, 0.1 seconds adds half a token; fractions are kept between calls, even refused
  // ones.
  tokens_ = std::min(rate_, tokens_ + elapsed * rate_);
  if (tokens_ < 1.0) return false;
  tokens_ -= 1.0;
  return true;
}

}  // namespace devserver
