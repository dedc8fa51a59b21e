// VelmoBrowserGetFileFromNet: one blocking GET of "host/path" on port 80,
// registered under the calling thread so that another thread can cancel it,
// with a body of at most the transfer's limit.
#include "exchange/Transfer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "base/DecimalSetting.h"
#include "exchange/SessionRecord.h"
#include "frame/ExceptionBoundary.h"
#include "frame/LibraryLock.h"
#include "frame/ProcessState.h"
#include "frame/ThreadNumber.h"
#include "frame/UserAgent.h"
#include "platform/diagnostics/Diagnostics.h"
#include "platform/http/InternetException.h"
#include "platform/memory/BodyPages.h"
#include "platform/wininet/WinInetErrors.h"
#include "velmo/VelmoBrowser.h"

namespace velmo {
namespace {

constexpr uint32_t kRequestFlags = kInternetFlagReload | kInternetFlagDontCache;

// A 32-bit process has 2 to 4 GiB of address space for everything in it, the
// client's own memory and every DLL included, and a growing body needs up to
// 1.25 times its size: there both sizes below are a quarter of the 64-bit
// build's.
constexpr bool kNarrowAddressSpace = sizeof(void*) == 4;
// The body limit when VELMO_MAX_BODY_BYTES sets none.
constexpr uint32_t kDefaultMaxBodyLength = kNarrowAddressSpace ? 256u << 20 : 1u << 30;
// The first allocation for a body of unknown length; it doubles from there.
constexpr size_t kInitialBodyCapacity = 16 * 1024;
// An announced length up to this is allocated at once (the memory only
// advised, never touched ahead of the bytes); beyond it the buffer grows as
// the bytes come. A 64-bit process has address space to spare for any length
// within the limit; a 32-bit one does not, so a false header there cannot
// take a large part of it up front.
constexpr uint64_t kMaxPreallocation = kNarrowAddressSpace ? 64ull << 20 : UINT64_MAX;
// Where a full buffer reads to learn whether the body goes on.
constexpr size_t kProbeLength = 16 * 1024;
// A growing buffer holding more than this moves its pages to the new one
// (MovePages), giving the old pages back as it goes, so that the two together
// never hold much more than the body. Smaller ones are copied whole.
constexpr size_t kCopiedWhole = 2u << 20;

// A body longer than the transfer's limit.
struct BodyTooLong {};

// A response body in a buffer from ::operator new, always larger than the
// body: callers may terminate it in place.
class BodyBuffer {
 public:
  BodyBuffer() = default;
  BodyBuffer(const BodyBuffer&) = delete;
  BodyBuffer& operator=(const BodyBuffer&) = delete;
  ~BodyBuffer() { ::operator delete(data_); }

  // Reads the whole body from the request. Throws BodyTooLong as soon as the
  // body is known to exceed `maxLength`, by its announced length or by its
  // bytes; the buffer never grows beyond maxLength + 1, the spare byte.
  void ReadFrom(HttpRequest& request, uint32_t maxLength) {
    // Where size_t is 32-bit, a limit of 4 GiB less one byte and the spare
    // byte would wrap round: the limit is then one byte less, which no buffer
    // there reaches anyway.
    const size_t limit = static_cast<size_t>(std::min<uint64_t>(maxLength, SIZE_MAX - 1));
    uint64_t announced = 0;
    const bool known = request.QueryInfoContentLength(&announced);
    if (known && announced > limit) throw BodyTooLong();
    const size_t fullCapacity = limit + 1;
    // An announced length, within the limit, is allocated at once, so that
    // the body is never copied. The memory is only advised, never touched
    // ahead of the bytes: a false header claims address space, not memory
    // (on Windows, commit charge up to the limit).
    Reallocate(known && announced <= kMaxPreallocation
                   ? static_cast<size_t>(announced) + 1
                   : std::min(kInitialBodyCapacity, fullCapacity));
    for (;;) {
      // The spare byte is never read into.
      const size_t room = capacity_ - 1 - length_;
      if (room == 0) {
        // The buffer is full: the rest of the body, if any, goes to a small
        // probe first, so that a body that ends here (one that filled its
        // announced length, or one of unknown length that happens to fill
        // the buffer) is never copied into a larger buffer only to find its
        // end. The buffer grows only for bytes that have come, and a body
        // that ends inside the probe (a short read) gets a buffer of its own
        // length and the spare byte, not a doubled one.
        unsigned char probe[kProbeLength];
        const uint32_t count = request.Read(probe, sizeof probe);
        if (count == 0) return;
        if (capacity_ == fullCapacity || length_ + count > limit) throw BodyTooLong();
        const size_t needed = length_ + count + 1;
        Reallocate(count < sizeof probe ? needed : std::max(needed, NextCapacity(fullCapacity)));
        Append(probe, count);
        continue;
      }
      const uint32_t count =
          request.Read(data_ + length_, static_cast<uint32_t>(std::min<size_t>(room, UINT32_MAX)));
      if (count == 0) return;
      length_ += count;
    }
  }

  uint32_t length() const { return static_cast<uint32_t>(length_); }

  // Hands the buffer to the caller.
  unsigned char* Release() {
    unsigned char* data = data_;
    data_ = nullptr;
    capacity_ = length_ = 0;
    return data;
  }

 private:
  // Doubling keeps the total copying linear in the body length. The last
  // step goes to the full capacity from at most half of it.
  size_t NextCapacity(size_t fullCapacity) const {
    const size_t doubled = capacity_ * 2;
    return doubled > fullCapacity / 2 ? fullCapacity : doubled;
  }

  // Bytes read past a full buffer, into the grown one, which has room for
  // them.
  void Append(const unsigned char* bytes, size_t count) {
    std::memcpy(data_ + length_, bytes, count);
    length_ += count;
  }

  // A new buffer of `capacity`, holding the body so far. Memory grows with
  // the body's pages only: the new buffer's pages are advised and faulted
  // in as they are written, and the old buffer's are given back as soon as
  // they are moved.
  void Reallocate(size_t capacity) {
    auto* grown = static_cast<unsigned char*>(::operator new(capacity));
    AdviseHugePages(grown, capacity);
    if (length_ > kCopiedWhole) {
      MovePages(grown, data_, length_);
    } else if (length_ != 0) {
      std::memcpy(grown, data_, length_);
    }
    ::operator delete(data_);
    data_ = grown;
    capacity_ = capacity;
  }

  unsigned char* data_ = nullptr;
  size_t capacity_ = 0;
  size_t length_ = 0;
};

// The transfer's own references to its network objects, beside the record's.
// They are let go after the record is closed, outside LibraryLock, so that
// the objects' cleanup (sockets, cookies handed to the store, the platform's
// handles: a cancel only cancels them) never runs under the lock.
struct TransferObjects {
  std::shared_ptr<InternetSession> session;
  std::shared_ptr<HttpConnection> connection;
  std::shared_ptr<HttpRequest> request;
};

// Stores the transfer's network objects in the record, under LibraryLock,
// so that a cancel is either before (the objects are dropped unused; false)
// or after (it finds them in the record and closes them). The objects are
// made before, outside the lock: making them does no network traffic, but may
// read the cookie store.
bool StoreInRecord(SessionRecord& record, const TransferObjects& objects) {
  LibraryLockGuard guard(LibraryLock());
  if (record.closed) return false;
  record.session = objects.session;
  record.connection = objects.connection;
  record.request = objects.request;
  return true;
}

// Steps of the transfer after registration. A network failure or a cancel
// gives E_NET_EXCEPTION with the WinINet number in the status; any other
// failure gives a failure code, never success.
int32_t Transfer(SessionRecord& record, TransferObjects& objects, const char* hostAndPath,
                 unsigned char** body, uint32_t* bodyLength, uint32_t* status, BodyLimit& limit) {
  try {
    if (std::strlen(hostAndPath) > VELMO_MAX_ADDRESS_LENGTH) {
      throw InternetException(kErrorInternetInvalidUrl,
                              "longer than " + std::to_string(VELMO_MAX_ADDRESS_LENGTH) + " bytes");
    }
    const char* slash = std::strchr(hostAndPath, '/');
    const std::string host = slash != nullptr ? std::string(hostAndPath, slash) : hostAndPath;
    const std::string object = slash != nullptr ? std::string(slash) : "/";

    // Each object is made from the one before; the first that cannot be made
    // decides the result, once the ones made so far are in the record, where
    // the close at the end closes them (also when making the next one threw).
    try {
      objects.session = OpenInternetSession(kUserAgent, kInternetFlagDontCache);
      if (objects.session) objects.connection = objects.session->GetHttpConnection(host, kHttpPort);
      if (objects.connection) {
        objects.request =
            objects.connection->OpenGetRequest(object, {"*/*"}, "HTTP/1.1", kRequestFlags);
      }
    } catch (...) {
      StoreInRecord(record, objects);
      throw;
    }
    if (!StoreInRecord(record, objects)) {
      throw InternetException(kErrorInternetOperationCancelled, "the transfer was cancelled");
    }
    if (!objects.session) return E_OUT_OF_MEMORY;
    if (!objects.connection) return E_NET_CONNECT;
    HttpRequest* request = objects.request.get();
    if (request == nullptr) return E_NET_OPEN_REQUEST;
    if (!request->Send()) return E_NET_SEND;
    uint32_t code = 0;
    if (!request->QueryInfoStatusCode(&code)) return E_NET_STATUS;
    *status = code;
    if (code != 200 && code != 400) return 0;

    BodyBuffer buffer;
    buffer.ReadFrom(*request, limit.maxLength);
    if (buffer.length() != 0) {
      *bodyLength = buffer.length();
      *body = buffer.Release();
    }
    return 0;
  } catch (const InternetException& e) {
    RecordFailureDetail(e.what());
    uint32_t error = e.error();
    if (error == kErrorInternetConnectionAborted || error == kErrorInternetConnectionReset) {
      error = kErrorInternetOperationCancelled;
    }
    *status = error;
    return E_NET_EXCEPTION;
  } catch (const BodyTooLong&) {
    RecordFailureDetail("the body is longer than the limit of " + std::to_string(limit.maxLength) +
                        " bytes (VELMO_MAX_BODY_BYTES)");
    limit.exceeded = true;
    return E_OUT_OF_MEMORY;
  } catch (const std::bad_alloc&) {
    return E_OUT_OF_MEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

// Stores the record under the thread, replacing any entry it had. Fails with
// E_FAIL once detach has run: the library is going away.
int32_t Register(uint32_t threadId, const std::shared_ptr<SessionRecord>& record) {
  LibraryLockGuard guard(LibraryLock());
  SessionTable* table = LiveSessionTable();
  if (table == nullptr) return E_FAIL;
  try {
    (*table)[threadId] = record;
  } catch (const std::bad_alloc&) {
    return E_OUT_OF_MEMORY;
  }
  return 0;
}

}  // namespace

uint32_t ConfiguredMaxBodyLength() {
  const std::optional<unsigned long long> value = DecimalSetting("VELMO_MAX_BODY_BYTES");
  if (!value) return kDefaultMaxBodyLength;
  // The length out-parameter is 32-bit.
  return *value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(*value);
}

int32_t GetFileFromNet(const char* hostAndPath, unsigned char** body, uint32_t* bodyLength,
                       uint32_t* status, BodyLimit& limit) {
  if (hostAndPath == nullptr || body == nullptr || bodyLength == nullptr || status == nullptr) {
    return E_BAD_ARGS;
  }
  *body = nullptr;
  *bodyLength = 0;
  *status = 0;
  const uint32_t threadId = CurrentThreadNumber();
  std::shared_ptr<SessionRecord> record;
  try {
    record = std::make_shared<SessionRecord>();
  } catch (const std::bad_alloc&) {
    return E_OUT_OF_MEMORY;
  }
  const int32_t registered = Register(threadId, record);
  if (registered < 0) return registered;
  TransferObjects objects;
  const int32_t result = Transfer(*record, objects, hostAndPath, body, bodyLength, status, limit);
  // Finds no entry when another thread cancelled the transfer first.
  VelmoBrowserCloseSession(threadId, nullptr);
  return result;  // the objects go here, after the lock is released
}

}  // namespace velmo

extern "C" VELMO_API int32_t VELMO_CALL VelmoBrowserGetFileFromNet(const char* hostAndPath,
                                                        unsigned char** body,
                                                        uint32_t* bodyLength, uint32_t* status) try {
  velmo::BodyLimit limit{velmo::ConfiguredMaxBodyLength()};
  return velmo::GetFileFromNet(hostAndPath, body, bodyLength, status, limit);
} catch (...) {
  return velmo::ResultOfException();
}
