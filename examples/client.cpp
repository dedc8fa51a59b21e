// An example client of velmoweb: registers the installation, sends
// statistics, opens a product page, downloads a content item, and cancels a
// slow transfer from a second thread.
//
// Point it at a server with the environment, for example a local
// velmo-devserver: http_proxy=http://127.0.0.1:PORT VELMO_WEB_BASE=http://127.0.0.1:PORT
// and pass the slow address to cancel as the first argument (host/path).
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <thread>

#include <velmo/VelmoBrowser.h>
#include <velmo/VelmoWeb.h>

namespace {

bool Check(const char* what, int32_t result, uint32_t status) {
  std::printf("%-28s result 0x%08X, status %u\n", what, static_cast<uint32_t>(result), status);
  return result == 0;
}

// Sends one request and releases the reply payload, as every caller must.
bool Send(const char* what,
          int32_t (*request)(const unsigned char*, uint32_t, unsigned char**, uint32_t*, uint32_t*),
          const std::string& payload) {
  unsigned char* reply = nullptr;
  uint32_t replyLength = 0;
  uint32_t status = 0;
  const int32_t result = request(reinterpret_cast<const unsigned char*>(payload.data()),
                                 static_cast<uint32_t>(payload.size()), &reply, &replyLength, &status);
  const bool ok = Check(what, result, status);
  if (reply != nullptr) {
    std::printf("%-28s %u reply bytes\n", "", replyLength);
    ::operator delete(reply);
  }
  return ok;
}

// Starts a transfer of `slowAddress` on a second thread and cancels it from
// this one. The cancel needs the transferring thread's id (gettid on Linux).
bool CancelSlowTransfer(const std::string& slowAddress) {
  std::atomic<uint32_t> transferThread{0};
  std::atomic<bool> done{false};
  int32_t transferResult = 0;
  uint32_t transferStatus = 0;
  std::thread worker([&] {
    transferThread = static_cast<uint32_t>(syscall(SYS_gettid));
    unsigned char* body = nullptr;
    uint32_t length = 0;
    transferResult = VelmoBrowserGetFileFromNet(slowAddress.c_str(), &body, &length, &transferStatus);
    ::operator delete(body);
    done = true;
  });
  while (transferThread == 0) std::this_thread::yield();
  // The transfer registers itself once it starts; retry the cancel until it
  // takes (0) or the transfer has ended on its own.
  int32_t cancel = E_FAIL;
  while (!done && (cancel = VelmoBrowserCloseSession(transferThread, nullptr)) != 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  worker.join();
  std::printf("%-28s result 0x%08X\n", "VelmoBrowserCloseSession", static_cast<uint32_t>(cancel));
  Check("cancelled transfer", transferResult, transferStatus);
  return cancel == 0 && transferResult == E_NET_EXCEPTION && transferStatus == 12017;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string slowAddress = argc > 1 ? argv[1] : "";
  bool ok = Send("registration", VelmoBrowserSendUserRegistration, "example client 1.0");
  uint32_t userId = 0;
  if (VelmoBrowserGetUserId(&userId) == 0) std::printf("%-28s %u\n", "user id", userId);
  ok = Send("statistics", VelmoBrowserSendUserStatistics, "started=1;mails=42") && ok;

  CVelmoWeb web;
  web.GoToPage("faq");  // opens the browser; reports nothing
  std::printf("%-28s opened\n", "GoToPage(faq)");

  std::string path;
  const int32_t download = web.DownloadContent("12", path);
  std::printf("%-28s result 0x%08X, %s\n", "DownloadContent(12)", static_cast<uint32_t>(download),
              path.c_str());
  ok = download == 0 && ok;

  if (!slowAddress.empty()) ok = CancelSlowTransfer(slowAddress) && ok;
  std::printf("%s\n", ok ? "example: all steps succeeded" : "example: a step failed");
  return ok ? 0 : 1;
}
