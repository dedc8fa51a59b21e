// The closing thread: one poll over every lingering socket.
#include "devserver/LingeringCloser.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace devserver {
namespace {

// Each lingering socket holds a descriptor: beyond this many, the oldest is
// closed at once.
constexpr std::size_t kMostLingering = 1024;

// How long one poll waits, so that sockets handed over meanwhile join soon.
constexpr int kSliceMs = 50;

}  // namespace

LingeringCloser::LingeringCloser(std::chrono::milliseconds linger)
    : linger_(linger), thread_([this] { Run(); }) {}

LingeringCloser::~LingeringCloser() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void LingeringCloser::Close(socket_t sock) {
  shutdown(sock, SHUT_WR);
  {
    std::lock_guard<std::mutex> guard(mutex_);
    incoming_.push_back({sock, std::chrono::steady_clock::now() + linger_});
  }
  wake_.notify_one();
}

void LingeringCloser::Run() {
  std::vector<Lingering> lingering;
  std::vector<pollfd> entries;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !incoming_.empty() || !lingering.empty(); });
      lingering.insert(lingering.end(), incoming_.begin(), incoming_.end());
      incoming_.clear();
      if (stopping_) break;
    }
    while (lingering.size() > kMostLingering) {
      close(lingering.front().sock);
      lingering.erase(lingering.begin());
    }
    entries.clear();
    for (const Lingering& socket : lingering) entries.push_back({socket.sock, POLLIN, 0});
    poll(entries.data(), entries.size(), kSliceMs);
    const auto now = std::chrono::steady_clock::now();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < lingering.size(); ++i) {
      bool done = now >= lingering[i].end;
      if (!done && entries[i].revents != 0) {
        char discard[4096];
        const ssize_t n = recv(lingering[i].sock, discard, sizeof discard, MSG_DONTWAIT);
        done = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
      }
      if (done) {
        close(lingering[i].sock);
      } else {
        lingering[kept++] = lingering[i];
      }
    }
    lingering.resize(kept);
  }
  for (const Lingering& socket : lingering) close(socket.sock);
}

}  // namespace devserver
