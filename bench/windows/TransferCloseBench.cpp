// Under Wine, while a 32 MiB body streams from a loopback server: how long a
// cancel (VelmoBrowserCloseSession) and another thread's identity call take,
// how soon a body over the limit fails once the limit is reached, and how
// long an unload (FreeLibrary, DLL_PROCESS_DETACH) takes. Each figure is
// printed beside its baseline, measured in the same run with no body
// streaming. The program loads velmoweb.dll itself, so that it can unload
// it; the unload comes last, since the transfer it cuts off was inside the
// DLL (the caller's error, here on purpose), so it runs in a process of its
// own (argument "unload"), which ends right after.
// Run by hand: bench/windows/run-close-bench.sh <Windows build folder>.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ScriptedServer.h"

namespace {

using Clock = std::chrono::steady_clock;
using testsupport::Script;
using testsupport::ScriptedServer;

using GetFileFromNetFn = int32_t(__cdecl*)(const char*, unsigned char**, uint32_t*, uint32_t*);
using CloseSessionFn = int32_t(__cdecl*)(uint32_t, void*);
using GetUserIdFn = int32_t(__cdecl*)(uint32_t*);
using FreeBufferFn = void(__cdecl*)(void*);

constexpr size_t kBodyLength = 32u << 20;
constexpr uint32_t kBodyLimit = 8u << 20;
constexpr int kRounds = 9;

struct Library {
  HMODULE module = nullptr;
  GetFileFromNetFn getFile = nullptr;
  CloseSessionFn closeSession = nullptr;
  GetUserIdFn getUserId = nullptr;
  FreeBufferFn freeBuffer = nullptr;
};

Library Load() {
  Library library;
  library.module = LoadLibraryA("velmoweb.dll");
  if (library.module == nullptr) {
    std::fprintf(stderr, "LoadLibrary(velmoweb.dll) failed: %lu\n", GetLastError());
    std::exit(2);
  }
  // Through void*: GetProcAddress's FARPROC matches none of the types.
  auto find = [&](const char* name) {
    void* proc = reinterpret_cast<void*>(GetProcAddress(library.module, name));
    if (proc == nullptr) {
      std::fprintf(stderr, "no export %s\n", name);
      std::exit(2);
    }
    return proc;
  };
  library.getFile = reinterpret_cast<GetFileFromNetFn>(find("VelmoBrowserGetFileFromNet"));
  library.closeSession = reinterpret_cast<CloseSessionFn>(find("VelmoBrowserCloseSession"));
  library.getUserId = reinterpret_cast<GetUserIdFn>(find("VelmoBrowserGetUserId"));
  library.freeBuffer = reinterpret_cast<FreeBufferFn>(find("VelmoBrowserFreeBuffer"));
  return library;
}

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Outcome {
  int32_t result = 0;
  uint32_t status = 0;
  uint32_t length = 0;
  double ms = 0;
};

Outcome Fetch(const Library& library, const char* address) {
  Outcome outcome;
  unsigned char* body = nullptr;
  const auto start = Clock::now();
  outcome.result = library.getFile(address, &body, &outcome.length, &outcome.status);
  outcome.ms = MsSince(start);
  library.freeBuffer(body);
  return outcome;
}

// A transfer on a thread of its own, whose thread number a cancel names.
class Background {
 public:
  Background(const Library& library, const char* address) {
    thread_ = std::thread([this, &library, address] {
      id_ = GetCurrentThreadId();
      started_ = true;
      outcome_ = Fetch(library, address);
      finished_ = Clock::now();
    });
    while (!started_) std::this_thread::yield();
  }
  uint32_t id() const { return id_; }
  Outcome Join() {
    thread_.join();
    return outcome_;
  }
  Clock::time_point finished() const { return finished_; }
  void Detach() { thread_.detach(); }

 private:
  std::thread thread_;
  std::atomic<bool> started_{false};
  std::atomic<uint32_t> id_{0};
  Outcome outcome_;
  Clock::time_point finished_;
};

// The longest identity call on another thread while `during` runs.
template <typename During>
double LongestIdentityCall(const Library& library, During during) {
  std::atomic<bool> stop{false};
  double longest = 0;
  std::thread caller([&] {
    while (!stop) {
      uint32_t id = 0;
      const auto start = Clock::now();
      library.getUserId(&id);
      longest = std::max(longest, MsSince(start));
    }
  });
  during();
  stop = true;
  caller.join();
  return longest;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double Max(const std::vector<double>& values) {
  return *std::max_element(values.begin(), values.end());
}

void Print(const char* what, const std::vector<double>& figures,
           const std::vector<double>& baseline) {
  std::printf("%-58s median %8.2f ms  max %8.2f ms   baseline median %8.2f ms  max %8.2f ms\n",
              what, Median(figures), Max(figures), Median(baseline), Max(baseline));
  std::fflush(stdout);
}

// Waits until the streaming transfer is well into its body.
void WaitForBody(const ScriptedServer& server, size_t requests) {
  server.WaitForRequests(requests, std::chrono::seconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
}

std::atomic<double> g_detachMs{-1};
Clock::time_point g_unloadStart;

// The transfer the unload cut off returns into the unloaded DLL and faults;
// the figure is printed from here when that comes first.
LONG WINAPI OnFault(EXCEPTION_POINTERS* fault) {
  const double ms = g_detachMs.load();
  if (ms >= 0) {
    std::printf("%-58s %8.2f ms   (the transfer's thread faulted after it, as it must)\n",
                "unload (FreeLibrary) with a 32 MiB body streaming", ms);
  } else {
    // The loader unmaps the DLL before FreeLibrary returns: the thread may
    // fault first. The library had closed its transfers by then.
    std::printf("%-58s %8.2f ms   (to the transfer's thread faulting in the unloaded DLL: %08lx)\n",
                "unload (FreeLibrary) with a 32 MiB body streaming, at most",
                MsSince(g_unloadStart), fault->ExceptionRecord->ExceptionCode);
  }
  std::fflush(stdout);
  TerminateProcess(GetCurrentProcess(), 0);
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

int main(int argc, char** argv) {
  const bool unloadOnly = argc > 1 && std::string(argv[1]) == "unload";
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  // The server is the library's proxy; WinINet reads http_proxy once, at the
  // first session of the process.
  ScriptedServer server;
  _putenv_s("http_proxy", server.Url().c_str());
  _putenv_s("no_proxy", "");
  const Library library = Load();
  const std::string body(kBodyLength, 'b');
  size_t requests = 0;

  if (!unloadOnly) {
    std::printf("velmoweb.dll under Wine, %zu MiB bodies from a loopback server, %d rounds\n",
                kBodyLength >> 20, kRounds);

    // A cancel while the body streams, and a third thread's identity call
    // meanwhile; the baseline is the same calls with no transfer running.
    {
      server.SetDefault(Script().Send(Script::Head(200, kBodyLength)).Send(body));
      std::vector<double> cancel, cancelBase, identity, identityBase, returned;
      for (int round = 0; round < kRounds; ++round) {
        identityBase.push_back(LongestIdentityCall(library, [&] {
          const auto start = Clock::now();
          library.closeSession(GetCurrentThreadId(), nullptr);
          cancelBase.push_back(MsSince(start));
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }));
        Background transfer(library, "bench.test/streaming");
        WaitForBody(server, ++requests);
        Clock::time_point cancelled;
        identity.push_back(LongestIdentityCall(library, [&] {
          cancelled = Clock::now();
          const int32_t result = library.closeSession(transfer.id(), nullptr);
          cancel.push_back(MsSince(cancelled));
          if (result != 0)
            std::printf("  round %d: the cancel found no transfer (%d)\n", round, result);
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }));
        const Outcome outcome = transfer.Join();
        returned.push_back(
            std::chrono::duration<double, std::milli>(transfer.finished() - cancelled).count());
        if (outcome.status != 12017) std::printf("  round %d: status %u\n", round, outcome.status);
      }
      Print("VelmoBrowserCloseSession during the body", cancel, cancelBase);
      Print("VelmoBrowserGetUserId on a third thread meanwhile", identity, identityBase);
      Print("cancel to the transfer's return", returned, returned);
    }

    // The body limit: a Content-Length over it fails when the headers come; a
    // body of unknown length fails at its limit's byte, beside a transfer of
    // exactly the limit's length (the time to read that far).
    {
      _putenv_s("VELMO_MAX_BODY_BYTES", std::to_string(kBodyLimit).c_str());
      std::vector<double> announced, announcedBase, unannounced, unannouncedBase, endless;
      for (int round = 0; round < kRounds; ++round) {
        server.Enqueue(Script::Response(200, "x"));
        announcedBase.push_back(Fetch(library, "bench.test/small").ms);
        server.Enqueue(Script().Send(Script::Head(200, kBodyLength)).Send(body));
        const Outcome over = Fetch(library, "bench.test/announced");
        announced.push_back(over.ms);
        server.Enqueue(Script().Send(Script::Head(200)).Send(std::string(kBodyLimit, 'b')).Close());
        unannouncedBase.push_back(Fetch(library, "bench.test/limit").ms);
        server.Enqueue(Script().Send(Script::Head(200)).Send(body).Close());
        const Outcome past = Fetch(library, "bench.test/unannounced");
        unannounced.push_back(past.ms);
        // 4000000000 bytes announced, 32 MiB sent, then nothing.
        server.Enqueue(Script().Send(Script::Head(200, 4000000000ll)).Send(body).Stall());
        endless.push_back(Fetch(library, "bench.test/endless").ms);
        requests += 5;
        if (over.status != 200 || past.status != 200) {
          std::printf("  round %d: results %d/%u and %d/%u\n", round, over.result, over.status,
                      past.result, past.status);
        }
      }
      Print("body limit: Content-Length 32 MiB over an 8 MiB limit", announced, announcedBase);
      Print("body limit: Content-Length 4000000000, 32 MiB sent", endless, announcedBase);
      Print("body limit: unannounced 32 MiB over 8 MiB (base: 8 MiB)", unannounced,
            unannouncedBase);
      _putenv_s("VELMO_MAX_BODY_BYTES", "");
    }
    return 0;
  }

  // The unload, last: with no transfer (the baseline, measured on a second
  // load) and then with a body streaming.
  {
    const auto start = Clock::now();
    HMODULE second = LoadLibraryA("velmoweb.dll");  // one more reference
    FreeLibrary(second);
    const double referenceOnly = MsSince(start);
    std::printf("%-58s %8.2f ms\n", "a second load and its release (no detach)", referenceOnly);
    std::fflush(stdout);

    server.SetDefault(Script().Send(Script::Head(200, kBodyLength)).Send(body));
    SetUnhandledExceptionFilter(OnFault);
    auto* transfer = new Background(library, "bench.test/unload");
    WaitForBody(server, ++requests);
    g_unloadStart = Clock::now();
    FreeLibrary(library.module);
    g_detachMs = MsSince(g_unloadStart);
    std::printf("%-58s %8.2f ms%s\n", "unload (FreeLibrary) with a 32 MiB body streaming",
                g_detachMs.load(),
                GetModuleHandleA("velmoweb.dll") != nullptr ? "   (the DLL stayed loaded)" : "");
    std::fflush(stdout);
    transfer->Detach();
    TerminateProcess(GetCurrentProcess(), 0);
  }
  return 0;
}
