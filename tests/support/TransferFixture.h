// Shared pieces of the transfer tests, on Linux and on Windows (under Wine):
// one call of VelmoBrowserGetFileFromNet with its out-values, and the
// environment that routes the library's port-80 requests to a local scripted
// server acting as the proxy (WinINet's preconfigured proxy falls back to
// http_proxy under Wine, as libcurl reads it on Linux).
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/ScriptedServer.h"
#include "velmo/VelmoBrowser.h"
#if !defined(_WIN32)
#include "tests/support/TempProfile.h"
#endif

namespace transfertest {

// Where the transfers keep their cookies: on Linux the cookie store of a
// profile of the test's own; on Windows WinINet's own store of the user,
// which the test prefix keeps apart already.
#if defined(_WIN32)
struct TransferProfile {};
#else
using TransferProfile = testsupport::TempProfile;
#endif

// The out-values of one transfer; owns the body.
struct Fetched {
  int32_t result = 0;
  unsigned char* body = nullptr;
  uint32_t length = 0;
  uint32_t status = 0;

  Fetched() = default;
  Fetched(const Fetched&) = delete;
  Fetched& operator=(const Fetched&) = delete;
  Fetched(Fetched&& other) noexcept { *this = std::move(other); }
  Fetched& operator=(Fetched&& other) noexcept {
    std::swap(result, other.result);
    std::swap(body, other.body);
    std::swap(length, other.length);
    std::swap(status, other.status);
    return *this;
  }
  ~Fetched() { ::operator delete(body); }

  std::string Text() const {
    return body != nullptr ? std::string(reinterpret_cast<const char*>(body), length) : "";
  }
};

// A body of `length` bytes in a pattern that repeats only after 64 KiB, so
// that a lost, doubled or shifted piece shows.
inline std::string Pattern(size_t length) {
  std::string bytes(length, '\0');
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  return bytes;
}

// `body` in chunked transfer coding (RFC 9112 7.1), in chunks of `chunkSize`.
inline std::string Chunked(const std::string& body, size_t chunkSize) {
  std::string coded;
  char size[32];
  for (size_t offset = 0; offset < body.size(); offset += chunkSize) {
    const size_t n = std::min(chunkSize, body.size() - offset);
    std::snprintf(size, sizeof size, "%zx\r\n", n);
    coded += size + body.substr(offset, n) + "\r\n";
  }
  return coded + "0\r\n\r\n";
}

// The three ways HTTP/1.1 frames a body (RFC 9112 6.3).
enum class Framing { kContentLength, kCloseDelimited, kChunked };
constexpr Framing kFramings[] = {Framing::kContentLength, Framing::kCloseDelimited,
                                 Framing::kChunked};

inline const char* FramingName(Framing framing) {
  switch (framing) {
    case Framing::kContentLength: return "Content-Length";
    case Framing::kCloseDelimited: return "close-delimited";
    case Framing::kChunked: return "chunked";
  }
  return "?";
}

// A 200 response carrying `body` in `framing`, sent in pieces of 1 MiB.
inline testsupport::Script FramedResponse(Framing framing, const std::string& body) {
  using testsupport::Script;
  switch (framing) {
    case Framing::kContentLength:
      return Script::Response(200, body);
    case Framing::kCloseDelimited:
      return Script().Send(Script::Head(200, -1, {"Connection: close"}))
          .SendInPieces(body, 1 << 20, 0)
          .Close();
    case Framing::kChunked:
      break;
  }
  return Script().Send(Script::Head(200, -1, {"Transfer-Encoding: chunked"}) + Chunked(body, 1 << 20));
}

inline Fetched Fetch(const std::string& hostAndPath) {
  Fetched f;
  f.result = VelmoBrowserGetFileFromNet(hostAndPath.c_str(), &f.body, &f.length, &f.status);
  return f;
}

// The identifier a transfer on this thread is registered under.
#if defined(_WIN32)
inline uint32_t CurrentThreadId() { return static_cast<uint32_t>(GetCurrentThreadId()); }
#else
inline uint32_t CurrentThreadId() { return static_cast<uint32_t>(gettid()); }
#endif

// A transfer on a thread of its own; its identifier is known once started.
class BackgroundFetch {
 public:
  explicit BackgroundFetch(const std::string& input) {
    std::future<uint32_t> id = started_.get_future();
    thread_ = std::thread([this, input] {
      started_.set_value(CurrentThreadId());
      fetched_ = Fetch(input);
    });
    threadId_ = id.get();
  }
  ~BackgroundFetch() {
    if (thread_.joinable()) thread_.join();
  }

  uint32_t threadId() const { return threadId_; }
  Fetched Join() {
    thread_.join();
    return std::move(fetched_);
  }

 private:
  std::promise<uint32_t> started_;  // a member: set_value may still run when get() returns
  std::thread thread_;
  uint32_t threadId_ = 0;
  Fetched fetched_;
};

// Sets environment variables for the life of the object and restores them.
// Only while no other thread runs.
class ScopedEnvironment {
 public:
  ScopedEnvironment& Set(const std::string& name, const char* value) {
    const char* old = std::getenv(name.c_str());
    saved_.push_back({name, old != nullptr, old != nullptr ? old : ""});
    Put(name, value);
    return *this;
  }
  ~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      Put(it->name, it->present ? it->value.c_str() : nullptr);
    }
  }

 private:
  // Sets the variable, or removes it for null.
  static void Put(const std::string& name, const char* value) {
#if defined(_WIN32)
    // An empty value removes the variable; the C runtime's copy of the
    // environment and the process's change together.
    _putenv_s(name.c_str(), value != nullptr ? value : "");
#else
    if (value != nullptr) {
      setenv(name.c_str(), value, 1);
    } else {
      unsetenv(name.c_str());
    }
#endif
  }

  struct Saved {
    std::string name;
    bool present;
    std::string value;
  };
  std::vector<Saved> saved_;
};

// Routes plain-HTTP requests to `server` as the proxy, and nowhere else.
// Wine's WinINet reads http_proxy at the first session of the process and
// keeps it: on Windows, one server per process is the proxy, as CTest runs
// each test in a process of its own.
inline void UseAsProxy(ScopedEnvironment& env, const testsupport::ScriptedServer& server) {
  const std::string url = server.Url();
#if defined(_WIN32)
  // Windows's variable names know no case: HTTP_PROXY is http_proxy.
  env.Set("http_proxy", url.c_str()).Set("https_proxy", nullptr).Set("no_proxy", nullptr);
#else
  env.Set("http_proxy", url.c_str())
      .Set("HTTP_PROXY", nullptr)
      .Set("https_proxy", nullptr)
      .Set("HTTPS_PROXY", nullptr)
      .Set("all_proxy", nullptr)
      .Set("ALL_PROXY", nullptr)
      .Set("no_proxy", nullptr)
      .Set("NO_PROXY", nullptr);
#endif
}

}  // namespace transfertest
