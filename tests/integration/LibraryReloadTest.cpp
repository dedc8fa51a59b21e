// The library loaded at run time, used and unloaded, several times in one
// process, as a host that loads its add-ins on demand does: dlopen and dlclose
// of libvelmoweb.so.1 on Linux, LoadLibrary and FreeLibrary of velmoweb.dll
// on Windows. Each load runs the attach processing afresh and each unload the
// detach; the process keeps working across them (ASan watches what the
// unloads leave on Linux), and no file or handle a copy opened outlives it.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/support/ScriptedServer.h"
#include "tests/support/TransferFixture.h"
#include "tests/support/windows/RequestHead.h"
#include "velmo/VelmoBrowser.h"
#if defined(_WIN32)
#include "tests/support/windows/RegistryStore.h"
#else
#include "tests/support/TempProfile.h"
#endif

namespace {

using testsupport::Script;

// The C functions of one loaded copy of the library.
struct LoadedLibrary {
  void* handle = nullptr;
  decltype(&VelmoBrowserGetUserId) getUserId = nullptr;
  decltype(&VelmoBrowserSetUserId) setUserId = nullptr;
  decltype(&VelmoBrowserSetUserCount) setUserCount = nullptr;
  decltype(&VelmoBrowserGetFileFromNet) getFileFromNet = nullptr;
  decltype(&VelmoBrowserCloseSession) closeSession = nullptr;
};

#if defined(_WIN32)
// The test program lies beside the DLL, where LoadLibrary looks first.
constexpr char kLibrary[] = "velmoweb.dll";
// A store of the test's own: the prefix's one registry, emptied.
using StoreProfile = testsupport::FreshRegistryStore;

void* OpenLibrary() { return reinterpret_cast<void*>(LoadLibraryA(kLibrary)); }
void* LibrarySymbol(void* handle, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
bool CloseLibrary(void* handle) { return FreeLibrary(static_cast<HMODULE>(handle)) != 0; }
std::string LoaderError() { return "error " + std::to_string(GetLastError()); }
bool IsLoaded() { return GetModuleHandleA(kLibrary) != nullptr; }

// The number of handles this process holds; 0 where the system does not
// count them (Wine 8 answers 0, which no Windows process holds).
std::size_t OpenHandles() {
  DWORD count = 0;
  return GetProcessHandleCount(GetCurrentProcess(), &count) ? count : 0;
}
#else
const std::string kLibrary = std::string(VELMO_LIB_DIR) + "/libvelmoweb.so.1";
using StoreProfile = testsupport::TempProfile;

void* OpenLibrary() { return dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL); }
void* LibrarySymbol(void* handle, const char* name) { return dlsym(handle, name); }
bool CloseLibrary(void* handle) { return dlclose(handle) == 0; }
std::string LoaderError() {
  const char* error = dlerror();
  return error != nullptr ? error : "";
}
bool IsLoaded() {
  void* handle = dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

// The number of open file descriptors of this process.
std::size_t OpenHandles() {
  std::size_t count = 0;
  DIR* folder = opendir("/proc/self/fd");
  if (folder == nullptr) return 0;
  while (const dirent* entry = readdir(folder)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(folder);
  return count - 1;  // the folder's own
}
#endif

template <typename Function>
void Resolve(void* handle, const char* name, Function* function) {
  *function = reinterpret_cast<Function>(LibrarySymbol(handle, name));
  ASSERT_NE(*function, nullptr) << name << ": " << LoaderError();
}

void Load(LoadedLibrary* library) {
  library->handle = OpenLibrary();
  ASSERT_NE(library->handle, nullptr) << LoaderError();
  Resolve(library->handle, "VelmoBrowserGetUserId", &library->getUserId);
  Resolve(library->handle, "VelmoBrowserSetUserId", &library->setUserId);
  Resolve(library->handle, "VelmoBrowserSetUserCount", &library->setUserCount);
  Resolve(library->handle, "VelmoBrowserGetFileFromNet", &library->getFileFromNet);
  Resolve(library->handle, "VelmoBrowserCloseSession", &library->closeSession);
}

TEST(LibraryReload, LoadUseUnloadRepeatedly) {
  ASSERT_FALSE(IsLoaded()) << "the test program must not link the library";
  StoreProfile profile;
  testsupport::ScriptedServer server;
  transfertest::ScopedEnvironment env;
  transfertest::UseAsProxy(env, server);
  // A site of this run's own: the cookie it sets stays in the store (a Wine
  // prefix's outlives the run).
  const std::string site = "reload-" + std::to_string(std::random_device()()) + ".norvane.example";

  constexpr uint32_t kRounds = 4;
  std::size_t handlesAfterFirstUnload = 0;
  for (uint32_t round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    LoadedLibrary library;
    ASSERT_NO_FATAL_FAILURE(Load(&library));

    // The identity stored by the previous copy is read back by this one.
    uint32_t userId = 0;
    if (round == 0) {
      EXPECT_EQ(library.getUserId(&userId), E_STORE) << "a fresh profile holds no user id";
    } else {
      EXPECT_EQ(library.getUserId(&userId), 0);
      EXPECT_EQ(userId, 100 + round - 1);
    }
    EXPECT_EQ(library.setUserId(100 + round), 0);
    EXPECT_EQ(library.setUserCount(round), 0);

    // The first answer leaves a stored cookie, which every later copy sends.
    // For the whole site: Wine 8 would give it the path "/reload?round=0".
    const std::string body = "body of round " + std::to_string(round);
    std::vector<std::string> headers;
    if (round == 0) {
      headers.push_back("Set-Cookie: kept=1; Expires=Sat, 01-Jan-2050 00:00:00 GMT; Path=/");
    }
#if defined(_WIN32)
    // WinINet keeps idle connections in a pool of its own for the process,
    // which outlives the library as wininet.dll stays loaded: the server
    // ends the connection, so that what the unload leaves is the library's.
    headers.push_back("Connection: close");
#endif
    server.Enqueue(Script::Response(200, body, headers));
    const std::string object = "/reload?round=" + std::to_string(round);
    unsigned char* received = nullptr;
    uint32_t length = 0;
    uint32_t status = 0;
    EXPECT_EQ(library.getFileFromNet((site + object).c_str(), &received, &length, &status), 0);
    EXPECT_EQ(status, 200u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(received), length), body);
    ::operator delete(received);
    ASSERT_EQ(server.Requests().size(), round + 1);
    const std::string request = server.Requests().back();
    const testsupport::RequestLine line =
        testsupport::ParseRequestLine(request.substr(0, request.find("\r\n")));
    EXPECT_EQ(line.method + " " + line.host + line.object + " " + line.version,
              "GET " + site + object + " HTTP/1.1");
    EXPECT_EQ(request.find("\r\nCookie: kept=1\r\n") != std::string::npos, round > 0) << request;

    // No transfer runs on this thread any more: nothing to cancel.
    EXPECT_EQ(library.closeSession(transfertest::CurrentThreadId(), nullptr), E_FAIL);

    ASSERT_TRUE(CloseLibrary(library.handle)) << LoaderError();
    EXPECT_FALSE(IsLoaded()) << "the unload left the library in the process";
    // The settings library the first copy brought in may stay; nothing that
    // a copy of this library opened outlives it. (The server's side of the
    // connection is closed first, on its own thread.)
    ASSERT_TRUE(server.WaitForIdle(std::chrono::seconds(10)));
    if (round == 0) handlesAfterFirstUnload = OpenHandles();
    if (handlesAfterFirstUnload != 0) {
      EXPECT_EQ(OpenHandles(), handlesAfterFirstUnload) << "files or handles left open by the unload";
    }
  }
}

}  // namespace
