/* A C client of velmoweb.dll built for the MSVC ABI (clang-cl and lld-link),
 * as a client developer with another compiler and C runtime builds one: it
 * links the import library made from velmoweb.def and no C runtime at all,
 * so that nothing of mingw-w64's (msvcrt's malloc among it) stands in for
 * what it should not. It declares the few system calls it makes itself.
 * Against the velmo-devserver that http_proxy names, with the application
 * server host in VELMO_APP_SERVER_HOST:
 *   the identity round trip, a registration whose reply payload is the
 *   stored user id, a body fetched whole and released with
 *   VelmoBrowserFreeBuffer, and a transfer on a second thread cancelled from
 *   this one.
 * Prints one line per step; exits with 0 when every step held, else 1. */
#include <stdint.h>

#include "velmo/VelmoBrowser.h"

/* ---- The system calls, as kernel32.dll exports them --------------------- */

typedef void* Handle;
typedef unsigned long(__stdcall* ThreadStart)(void* argument);

__declspec(dllimport) Handle __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(Handle file, const void* bytes, unsigned long count,
                                              unsigned long* written, void* overlapped);
__declspec(dllimport) __declspec(noreturn) void __stdcall ExitProcess(unsigned int code);
__declspec(dllimport) Handle
    __stdcall CreateThread(void* security, uintptr_t stackSize, ThreadStart start, void* argument,
                           unsigned long flags, unsigned long* threadId);
__declspec(dllimport) unsigned long __stdcall WaitForSingleObject(Handle object,
                                                                  unsigned long milliseconds);
__declspec(dllimport) int __stdcall CloseHandle(Handle object);
__declspec(dllimport) void __stdcall Sleep(unsigned long milliseconds);

#define STD_OUTPUT_HANDLE ((unsigned long)-11)
#define WAIT_OBJECT_0 0u
#define INFINITE_WAIT 0xFFFFFFFFu

/* ---- Output ---------------------------------------------------------------- */

static void Write(const char* text) {
  unsigned long length = 0;
  unsigned long written = 0;
  while (text[length] != '\0') ++length;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, length, &written, 0);
}

static void WriteHex(uint32_t value) {
  char digits[11];
  int i;
  digits[0] = '0';
  digits[1] = 'x';
  for (i = 0; i < 8; ++i) digits[2 + i] = "0123456789ABCDEF"[(value >> (28 - 4 * i)) & 0xFu];
  digits[10] = '\0';
  Write(digits);
}

static int failures = 0;

/* One line: the step, its result and status, and whether it held. */
static void Report(const char* step, int held, int32_t result, uint32_t status) {
  Write(held ? "ok   " : "FAIL ");
  Write(step);
  Write(": result ");
  WriteHex((uint32_t)result);
  Write(" status ");
  WriteHex(status);
  Write("\r\n");
  if (!held) ++failures;
}

/* ---- Steps ----------------------------------------------------------------- */

/* The identity round trip, and the result of a thread with no transfer. */
static void Identity(void) {
  uint32_t id = 1;
  int32_t result = VelmoBrowserSetUserCount(0);
  Report("SetUserCount(0)", result == 0, result, 0);
  result = VelmoBrowserSetUserId(0);
  Report("SetUserId(0)", result == 0, result, 0);
  result = VelmoBrowserGetUserId(&id);
  Report("GetUserId with none assigned", result == E_NO_USER_ID && id == 0, result, id);
  result = VelmoBrowserSetUserId(0x1234ABCDu);
  Report("SetUserId(0x1234ABCD)", result == 0, result, 0);
  result = VelmoBrowserGetUserId(&id);
  Report("GetUserId", result == 0 && id == 0x1234ABCDu, result, id);
  result = VelmoBrowserGetUserId(0);
  Report("GetUserId(NULL)", result == E_BAD_ARGS, result, 0);
  result = VelmoBrowserCloseSession(4242u, 0);
  Report("CloseSession of a thread with no transfer", result == E_FAIL, result, 0);
}

/* Registration: the reply payload is the id the server assigned, which is
 * then the stored one. */
static void Registration(void) {
  static const unsigned char payload[] = "msvc-abi client";
  unsigned char* reply = 0;
  uint32_t replyLength = 0;
  uint32_t status = 0;
  uint32_t stored = 0;
  uint32_t assigned = 0;
  const int32_t result =
      VelmoBrowserSendUserRegistration(payload, sizeof payload - 1, &reply, &replyLength, &status);
  if (reply != 0 && replyLength == 4) {
    assigned = (uint32_t)reply[0] | (uint32_t)reply[1] << 8 | (uint32_t)reply[2] << 16 |
               (uint32_t)reply[3] << 24;
  }
  VelmoBrowserFreeBuffer(reply);
  Report("SendUserRegistration", result == 0 && status == 200 && assigned != 0, result, status);
  const int32_t read = VelmoBrowserGetUserId(&stored);
  Report("GetUserId after the registration", read == 0 && stored == assigned, read, stored);
}

/* The devserver's body of N bytes is the first N bytes of "0\n1\n2\n...". */
static int IsCountingText(const unsigned char* body, uint32_t length) {
  char number[12];
  uint32_t next = 0;
  uint32_t at = 0;
  while (at < length) {
    int digits = 0;
    uint32_t rest = next++;
    int i;
    do {
      number[digits++] = (char)('0' + rest % 10);
      rest /= 10;
    } while (rest != 0);
    for (i = digits - 1; i >= 0 && at < length; --i) {
      if (body[at++] != (unsigned char)number[i]) return 0;
    }
    if (at < length && body[at++] != '\n') return 0;
  }
  return 1;
}

/* A body fetched whole, released with VelmoBrowserFreeBuffer. */
static void Transfer(void) {
  unsigned char* body = 0;
  uint32_t length = 0;
  uint32_t status = 0;
  const int32_t result = VelmoBrowserGetFileFromNet(
      "www.norvane.example/content.asp?itemId=body-65536.txt", &body, &length, &status);
  Report(
      "GetFileFromNet of 65536 bytes",
      result == 0 && status == 200 && length == 65536 && body != 0 && IsCountingText(body, length),
      result, status);
  VelmoBrowserFreeBuffer(body);
  VelmoBrowserFreeBuffer(0);
}

/* The transfer of the second thread: a page whose body comes after a minute. */
struct SlowTransfer {
  int32_t result;
  uint32_t status;
  unsigned char* body;
};

static unsigned long __stdcall RunSlowTransfer(void* argument) {
  struct SlowTransfer* transfer = (struct SlowTransfer*)argument;
  uint32_t length = 0;
  transfer->result = VelmoBrowserGetFileFromNet("www.norvane.example/slow.asp?ms=60000",
                                                &transfer->body, &length, &transfer->status);
  return 0;
}

/* A cancel from this thread: VelmoBrowserCloseSession fails with E_FAIL until
 * the second thread's transfer is registered, then cancels it wherever it is
 * (opening, sending or waiting for the body), and the transfer ends with
 * E_NET_EXCEPTION and 12017. */
static void Cancel(void) {
  struct SlowTransfer transfer = {0, 0, 0};
  unsigned long threadId = 0;
  int32_t closed = E_FAIL;
  int attempts;
  Handle thread = CreateThread(0, 0, RunSlowTransfer, &transfer, 0, &threadId);
  if (thread == 0) {
    Report("CreateThread", 0, 0, 0);
    return;
  }
  /* At most about 30 s for the transfer to be registered. */
  for (attempts = 0; attempts < 3000 && closed == E_FAIL; ++attempts) {
    closed = VelmoBrowserCloseSession((uint32_t)threadId, 0);
    if (closed == E_FAIL) Sleep(10);
  }
  Report("CloseSession of the second thread", closed == 0, closed, 0);
  WaitForSingleObject(thread, INFINITE_WAIT);
  CloseHandle(thread);
  Report("the cancelled transfer",
         transfer.result == E_NET_EXCEPTION && transfer.status == 12017 && transfer.body == 0,
         transfer.result, transfer.status);
  VelmoBrowserFreeBuffer(transfer.body);
}

/* The entry point: there is no C runtime to call a main. */
void __cdecl ClientMain(void) {
  Identity();
  Registration();
  Transfer();
  Cancel();
  VelmoBrowserSetUserId(0);
  Write(failures == 0 ? "every step held\r\n" : "a step failed\r\n");
  ExitProcess(failures == 0 ? 0 : 1);
}
