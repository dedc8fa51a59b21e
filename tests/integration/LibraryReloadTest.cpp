// libvelmoweb.so.1 loaded with dlopen, used and unloaded with dlclose, several
// times in one process, as a host that loads its add-ins on demand does. Each
// load runs the attach processing afresh and each unload the detach; the
// process keeps working across them (ASan watches what the unloads leave).
#include <gtest/gtest.h>
#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/ScriptedServer.h"
#include "tests/support/TempProfile.h"
#include "tests/support/TransferFixture.h"
#include "velmo/VelmoBrowser.h"

namespace {

using testsupport::Script;

const std::string kLibrary = std::string(VELMO_LIB_DIR) + "/libvelmoweb.so.1";

// The C functions of one loaded copy of the library.
struct LoadedLibrary {
  void* handle = nullptr;
  decltype(&VelmoBrowserGetUserId) getUserId = nullptr;
  decltype(&VelmoBrowserSetUserId) setUserId = nullptr;
  decltype(&VelmoBrowserSetUserCount) setUserCount = nullptr;
  decltype(&VelmoBrowserGetFileFromNet) getFileFromNet = nullptr;
  decltype(&VelmoBrowserCloseSession) closeSession = nullptr;
};

template <typename Function>
void Resolve(void* handle, const char* name, Function* function) {
  *function = reinterpret_cast<Function>(dlsym(handle, name));
  ASSERT_NE(*function, nullptr) << name << ": " << dlerror();
}

void Load(LoadedLibrary* library) {
  library->handle = dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library->handle, nullptr) << dlerror();
  Resolve(library->handle, "VelmoBrowserGetUserId", &library->getUserId);
  Resolve(library->handle, "VelmoBrowserSetUserId", &library->setUserId);
  Resolve(library->handle, "VelmoBrowserSetUserCount", &library->setUserCount);
  Resolve(library->handle, "VelmoBrowserGetFileFromNet", &library->getFileFromNet);
  Resolve(library->handle, "VelmoBrowserCloseSession", &library->closeSession);
}

// The number of open file descriptors of this process.
std::size_t OpenDescriptors() {
  std::size_t count = 0;
  DIR* folder = opendir("/proc/self/fd");
  if (folder == nullptr) return 0;
  while (const dirent* entry = readdir(folder)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(folder);
  return count - 1;  // the folder's own
}

bool IsLoaded() {
  void* handle = dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

TEST(LibraryReload, LoadUseUnloadRepeatedly) {
  ASSERT_FALSE(IsLoaded()) << "the test program must not link the library";
  testsupport::TempProfile profile;
  testsupport::ScriptedServer server;
  transfertest::ScopedEnvironment env;
  transfertest::UseAsProxy(env, server);

  constexpr uint32_t kRounds = 4;
  std::size_t descriptorsAfterFirstUnload = 0;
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
    const std::string body = "body of round " + std::to_string(round);
    std::vector<std::string> headers;
    if (round == 0) headers.push_back("Set-Cookie: kept=1; Max-Age=600");
    server.Enqueue(Script::Response(200, body, headers));
    const std::string object = "/reload?round=" + std::to_string(round);
    unsigned char* received = nullptr;
    uint32_t length = 0;
    uint32_t status = 0;
    EXPECT_EQ(library.getFileFromNet(("www.norvane.example" + object).c_str(), &received, &length,
                                     &status),
              0);
    EXPECT_EQ(status, 200u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(received), length), body);
    ::operator delete(received);
    ASSERT_EQ(server.Requests().size(), round + 1);
    const std::string request = server.Requests().back();
    EXPECT_EQ(request.substr(0, request.find("\r\n")),
              "GET http://www.norvane.example" + object + " HTTP/1.1");
    EXPECT_EQ(request.find("\r\nCookie: kept=1\r\n") != std::string::npos, round > 0) << request;

    // No transfer runs on this thread any more: nothing to cancel.
    EXPECT_EQ(library.closeSession(static_cast<uint32_t>(gettid()), nullptr), E_FAIL);

    ASSERT_EQ(dlclose(library.handle), 0) << dlerror();
    EXPECT_FALSE(IsLoaded()) << "dlclose left the library in the process";
    // The settings library the first copy brought in may stay; nothing that
    // a copy of this library opened outlives it. (The server's side of the
    // connection is closed first, on its own thread.)
    ASSERT_TRUE(server.WaitForIdle(std::chrono::seconds(10)));
    if (round == 0) descriptorsAfterFirstUnload = OpenDescriptors();
    EXPECT_EQ(OpenDescriptors(), descriptorsAfterFirstUnload) << "files left open by the unload";
  }
}

}  // namespace
