// Pieces shared by the WinINet implementation of the HTTP client (the
// *WinInet.cpp files): handle holders, the session and connection state a
// request reads, and the status callback that completes asynchronous calls.
//
// Every handle is opened with INTERNET_FLAG_ASYNC: a call that cannot finish
// at once returns ERROR_IO_PENDING and completes on WinINet's own thread
// with INTERNET_STATUS_REQUEST_COMPLETE, which signals the request's event.
// The transferring thread waits on that event and on the cancel events of
// the request, its connection and its session, so that a Close from another
// thread ends the wait at once. A blocked synchronous call is not enough:
// under Wine, closing the handle from another thread does not abort it.
#pragma once

#include <windows.h>
#include <wininet.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/http/HttpRequest.h"

namespace velmo {
namespace wininetbackend {

// Throws InternetException(kErrorInternetOperationCancelled).
[[noreturn]] void ThrowClosed(const char* what);

// A kernel event, closed with its holder.
class Event {
 public:
  explicit Event(bool manualReset);
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  HANDLE get() const { return handle_; }
  void Set() const { SetEvent(handle_); }

 private:
  HANDLE handle_;
};

// Something a parent closes before its own handle: once WinINet has closed a
// parent's handle it also invalidates its children's, and their numbers may
// then be handed out again, so that a late InternetCloseHandle on them would
// close a stranger's.
class Closable {
 public:
  virtual ~Closable() = default;
  // Closes as Close does, for a parent that is closing. True when the
  // child keeps its own handle open for a close of a child of its own that
  // is still to come (HandleOwner::CloseToCome).
  virtual bool CloseForParent() noexcept = 0;
};

// The cancellable part of a session or connection: a flag, an event that
// wakes every wait below it, its handle, and the children opened on it.
class HandleOwner {
 public:
  HandleOwner();
  HandleOwner(const HandleOwner&) = delete;
  HandleOwner& operator=(const HandleOwner&) = delete;

  bool Closed() const { return closed_.load(); }
  HANDLE cancelEvent() const { return cancel_.get(); }
  HINTERNET handle() const { return handle_; }

  // Opens a child with `open`, which receives this owner's handle, and keeps
  // it to be closed with this owner. Throws 12017 once this owner is closed.
  template <typename Open>
  auto OpenChild(Open open) -> decltype(open(HINTERNET())) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) ThrowClosed("the parent handle was closed");
    auto child = open(handle_);
    children_.push_back(child);
    return child;
  }

  // Takes ownership of `handle` (once, before any child is opened).
  void Adopt(HINTERNET handle) { handle_ = handle; }
  // Wakes the waits below and opens no more children; the handles stay for
  // Close. Any thread, any number of times; never waits, never throws.
  void Cancel() noexcept;
  // Cancels, closes the children and then the handle. Any thread, any
  // number of times; never throws. While a close of a child's handle is
  // still to come, here or further down, the handle stays for a later Close
  // (the last holder's, in its destructor), and Close returns true: closing
  // it would invalidate the child's handle, and the close to come would
  // find its number handed out again, to a stranger.
  bool Close() noexcept;
  // A child's handle has been taken out to be closed (CloseToCome), and has
  // been closed (CloseDone). Whoever closes it holds this owner's object
  // until then.
  void CloseToCome() noexcept { ++closesToCome_; }
  void CloseDone() noexcept { --closesToCome_; }
  // Hands the handle to the caller, who closes it; Close closes it no more.
  HINTERNET TakeHandle() noexcept;

 private:
  std::atomic<bool> closed_{false};
  std::atomic<int> closesToCome_{0};
  Event cancel_{true};
  HINTERNET handle_ = nullptr;
  std::mutex mutex_;  // guards children_ and the closing
  std::vector<std::weak_ptr<Closable>> children_;
};

// A session or connection is closed by its own Close, by its parent's, or
// when the last object opened on it goes.
struct SessionState final : Closable {
  HandleOwner owner;
  uint32_t connectTimeoutMs = 0;
  uint32_t receiveTimeoutMs = 0;
  uint32_t requestFlags = 0;  // added to every request's: the session's kInternetFlagDontCache
  SessionState();
  ~SessionState() override;
  void Close() noexcept { owner.Close(); }
  bool CloseForParent() noexcept override { return owner.Close(); }
  void Cancel() noexcept { owner.Cancel(); }
};

struct ConnectionState final : Closable {
  std::shared_ptr<SessionState> session;
  HandleOwner owner;
  std::string host;
  ~ConnectionState() override { owner.Close(); }
  void Close() noexcept { owner.Close(); }
  bool CloseForParent() noexcept override { return owner.Close(); }
  void Cancel() noexcept { owner.Cancel(); }
  bool Closed() const { return owner.Closed() || session->owner.Closed(); }
};

// What an asynchronous call leaves behind. It outlives the request object
// while WinINet may still complete a call into it: a read abandoned by a
// cancel goes on in WinINet's thread and ends in this buffer. The status
// callback keeps it until INTERNET_STATUS_HANDLE_CLOSING, WinINet's last
// word on the handle.
struct AsyncCall {
  AsyncCall() = default;
  AsyncCall(const AsyncCall&) = delete;
  AsyncCall& operator=(const AsyncCall&) = delete;

  DWORD_PTR context = 0;  // the request handle's context: its key in the callback's table
  Event completed{false};
  DWORD_PTR result = 0;  // dwResult of INTERNET_ASYNC_RESULT
  DWORD error = 0;       // its dwError; both written before `completed` is set
  // The body read's buffer and count, which InternetReadFileExA writes,
  // maybe later.
  INTERNET_BUFFERSA read{};
  std::vector<unsigned char> chunk;
  // Where the read that a close leaves pending goes (see
  // WinInetHttpRequest::Close), apart from `chunk`, which the request's
  // thread may still be copying from.
  std::vector<unsigned char> discard;
  DWORD discarded = 0;
  // The redirects WinINet has announced, and whether one of them was refused
  // (beyond kMaxRedirects, or to another scheme); the status callback sets
  // the flag before it sets `completed`.
  std::atomic<long> redirects{0};
  std::atomic<bool> redirectRefused{false};
  // Whether a call on the request is pending, and whether its completion
  // closes the request's handle (WinInetHttpRequest::Close): the status
  // callback takes kCloseOnCompletion back to kIdle and closes `handle`.
  enum State : int { kIdle, kPending, kCloseOnCompletion };
  std::atomic<int> state{kIdle};
  std::atomic<HINTERNET> handle{nullptr};  // the request's, once opened
  // The request's connection (and so its session), kept open until the
  // callback has closed the request's handle: a parent closed first would
  // release the request on the parent's thread, or race the callback.
  std::shared_ptr<ConnectionState> keepOpen;
  // When the current request went out (GetTickCount64, from
  // INTERNET_STATUS_REQUEST_SENT), 0 until it has; a redirect starts anew.
  std::atomic<unsigned long long> requestSentAt{0};
  // Set once the send has reported a step that waits on the network
  // (resolving a name, connecting, sending), and for good once it has
  // returned. Until then a pending send is still inside the process: queued
  // for a thread of the pool, or behind WinINet's own locks (see
  // WinInetHttpRequest::GivePendingCallTime).
  Event reachedNetwork{true};
};

// Registers `call` under a fresh context for the status callback; the entry
// goes at the handle's INTERNET_STATUS_HANDLE_CLOSING, or with Forget when
// no handle was opened with it.
DWORD_PTR Register(std::shared_ptr<AsyncCall> call);
void Forget(DWORD_PTR context);
// How many calls are registered: requests open, or closed and not yet
// released by WinINet.
size_t OutstandingCalls();

// The callback every session is given (InternetSetStatusCallbackA); its
// children inherit it. It completes the waits and counts the redirects
// (WinInetStatusCallback.cpp).
void CALLBACK OnStatus(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID info,
                       DWORD infoLength);

// How many SessionState objects there are: sessions in use, or closed and
// kept for a request's close that is still to come.
size_t LiveSessions() noexcept;

// Whether PrepareHttpForUnload has run.
bool Unloading() noexcept;
// Queues InternetCloseHandle(handle) to the system's thread pool as
// wininet.dll's own function, which runs no code of this library; false
// when the pool refuses it.
bool QueueWinInetClose(HINTERNET handle) noexcept;
// Once the library is being unloaded: takes the status callback off every
// request whose close waits for a pending call's completion, hands the close
// of its session (and so of the request) to the pool (CloseSessionOnThePool)
// and lets go of its connection and session.
void CloseRequestsAwaitingCompletion() noexcept;
// Once the library is being unloaded, for `request` opened on `connection`:
// takes the status callback off the request, the connection and the session
// and the handles out of their owners, and hands the session's handle to the
// pool's InternetCloseHandle, wininet.dll's own function, which closes the
// connection and the request below it and runs no code of this library.
// Closes it here if the pool refuses it. Nothing when the session's handle
// was closed already: the request and connection went with it.
void CloseSessionOnThePool(HINTERNET request, ConnectionState& connection) noexcept;

// Closes `handle`; once PrepareHttpForUnload has run, takes the status
// callback off it first, so that WinINet's threads never call into an
// unloaded library (a call left pending completes later).
void CloseInternetHandle(HINTERNET handle) noexcept;
// Closes the request `handle`, whose close would read on for as long as the
// server sends (see WinInetHttpRequest::Close), on a thread of the system's
// thread pool, with `connection` and its session kept open until then:
// closing a parent first would release the request on the parent's thread.
// On this thread if the pool refuses it. The close was counted on the
// connection's owner (HandleOwner::CloseToCome); this counts it done once
// the handle is closed.
void CloseRequestElsewhere(HINTERNET handle, std::shared_ptr<ConnectionState> connection) noexcept;

// Throws InternetException with GetLastError()'s number, naming `call`.
[[noreturn]] void ThrowLastError(const char* call);

std::shared_ptr<HttpRequest> MakeWinInetRequest(std::shared_ptr<ConnectionState> connection,
                                                const std::string& object,
                                                const std::vector<std::string>& acceptTypes,
                                                const std::string& version, uint32_t flags);

}  // namespace wininetbackend
}  // namespace velmo
