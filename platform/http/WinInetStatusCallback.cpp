// The status callback of every WinINet session and the table it finds the
// waiting calls in: it completes asynchronous calls, counts the redirects
// WinINet follows on its own, notes when each request reaches the network and
// when it goes out, and forgets a call when its handle closes.
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/NeverDestroyed.h"
#include "platform/http/BackendWinInet.h"
#include "platform/http/RequestRules.h"

namespace velmo {
namespace wininetbackend {
namespace {

// The calls that WinINet may still complete, by context. It is never
// destroyed: WinINet's threads may report on handles while the process
// exits.
struct CallTable {
  std::mutex mutex;
  DWORD_PTR lastContext = 0;
  std::unordered_map<DWORD_PTR, std::shared_ptr<AsyncCall>> calls;
};

CallTable& Calls() {
  static NeverDestroyed<CallTable> table;
  return table.get();
}

std::shared_ptr<AsyncCall> Find(DWORD_PTR context) {
  CallTable& table = Calls();
  std::lock_guard<std::mutex> lock(table.mutex);
  const auto found = table.calls.find(context);
  return found == table.calls.end() ? nullptr : found->second;
}

// INTERNET_STATUS_REDIRECT comes before WinINet follows a redirect, with the
// new address (narrow, for a callback set with InternetSetStatusCallbackA).
// WinINet knows no limit of its own that holds everywhere (Wine's follows a
// loop for as long as the server goes on), so the request counts them, and
// ends the wait at once past the limit or for another scheme; the waiting
// thread then fails the call and closes the handle.
void OnRedirect(AsyncCall& call, const void* info, DWORD infoLength) {
  const char* text = static_cast<const char*>(info);
  const std::string target =
      text == nullptr
          ? std::string()
          : std::string(text, infoLength != 0 ? strnlen(text, infoLength) : std::strlen(text));
  const long followed = ++call.redirects;
  if (followed <= kMaxRedirects && RedirectStaysOnTheWeb(target)) return;
  if (call.redirectRefused.exchange(true)) return;  // the wait has been ended already
  call.completed.Set();
}

}  // namespace

DWORD_PTR Register(std::shared_ptr<AsyncCall> call) {
  CallTable& table = Calls();
  std::lock_guard<std::mutex> lock(table.mutex);
  // Never 0: WinINet reports nothing for a handle of context 0.
  do {
    ++table.lastContext;
  } while (table.lastContext == 0 || table.calls.count(table.lastContext) != 0);
  call->context = table.lastContext;
  table.calls.emplace(call->context, std::move(call));
  return table.lastContext;
}

void Forget(DWORD_PTR context) {
  CallTable& table = Calls();
  std::lock_guard<std::mutex> lock(table.mutex);
  table.calls.erase(context);
}

void CloseRequestsAwaitingCompletion() noexcept {
  // The calls whose completion would have closed their request: each is this
  // function's from the exchange on, which the status callback then loses.
  // They stay in the table, never released, as the library goes: the pending
  // call still writes into them.
  std::vector<std::shared_ptr<AsyncCall>> closing;
  {
    CallTable& table = Calls();
    std::lock_guard<std::mutex> lock(table.mutex);
    for (const auto& entry : table.calls) {
      int state = AsyncCall::kCloseOnCompletion;
      if (!entry.second->state.compare_exchange_strong(state, AsyncCall::kIdle)) continue;
      try {
        closing.push_back(entry.second);
      } catch (...) {
        // Closed here instead, under the lock; its connection and session
        // stay, as the pending call's completion no longer lets them go.
        InternetSetStatusCallbackA(entry.second->handle, nullptr);
        if (!QueueWinInetClose(entry.second->handle)) InternetCloseHandle(entry.second->handle);
      }
    }
  }
  for (const auto& call : closing) {
    // The session's close closes the request below it: closing the request
    // on its own as well would race the pool for a handle number WinINet may
    // have handed out again.
    CloseSessionOnThePool(call->handle, *call->keepOpen);
    call->keepOpen->owner.CloseDone();
    call->keepOpen.reset();  // with their handles taken, nothing is closed here
  }
}

size_t OutstandingCalls() {
  CallTable& table = Calls();
  std::lock_guard<std::mutex> lock(table.mutex);
  return table.calls.size();
}

void CALLBACK OnStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD infoLength) {
  if (status == INTERNET_STATUS_REQUEST_COMPLETE) {
    const std::shared_ptr<AsyncCall> call = Find(context);
    if (call == nullptr) return;
    const auto* result = static_cast<const INTERNET_ASYNC_RESULT*>(info);
    call->result = result->dwResult;
    call->error = result->dwError;
    if (call->state.exchange(AsyncCall::kIdle) == AsyncCall::kCloseOnCompletion) {
      // The request was closed while this call was pending. Closed here, the
      // handle's last reference is the call's own task, which drops it after
      // this callback, on this thread (see WinInetHttpRequest::Close). The
      // call writes nothing more, and no report on the handle is wanted.
      const HINTERNET closing = call->handle;
      InternetSetStatusCallbackA(closing, nullptr);
      InternetCloseHandle(closing);
      call->keepOpen->owner.CloseDone();
      call->keepOpen.reset();  // the connection and session may close now
      Forget(context);
      return;
    }
    call->completed.Set();
  } else if (status == INTERNET_STATUS_REDIRECT) {
    const std::shared_ptr<AsyncCall> call = Find(context);
    if (call == nullptr) return;
    call->requestSentAt = 0;
    OnRedirect(*call, info, infoLength);
  } else if (status == INTERNET_STATUS_RESOLVING_NAME ||
             status == INTERNET_STATUS_CONNECTING_TO_SERVER ||
             status == INTERNET_STATUS_SENDING_REQUEST) {
    const std::shared_ptr<AsyncCall> call = Find(context);
    if (call != nullptr) call->reachedNetwork.Set();
  } else if (status == INTERNET_STATUS_REQUEST_SENT) {
    const std::shared_ptr<AsyncCall> call = Find(context);
    if (call != nullptr) call->requestSentAt = GetTickCount64();
  } else if (status == INTERNET_STATUS_HANDLE_CLOSING) {
    Forget(context);  // WinINet writes nothing for this handle any more
  }
}

}  // namespace wininetbackend
}  // namespace velmo
