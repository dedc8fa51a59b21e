// Shared pieces of the request exchange tests: one request with its
// out-values, and direct access to the stored identity records.
#pragma once

#include <cstdint>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "exchange/Checksum.h"
#include "exchange/LittleEndian.h"
#include "provider/VelmoReg.h"
#include "velmo/VelmoBrowser.h"

namespace exchangetest {

using RequestFunction = int32_t (*)(const unsigned char*, uint32_t, unsigned char**, uint32_t*,
                                    uint32_t*);

struct Request {
  const char* name;
  RequestFunction send;
  uint32_t type;
};

inline const Request kRegistration{"registration", VelmoBrowserSendUserRegistration,
                                   REQ_REGISTRATION};
inline const Request kStatistics{"statistics", VelmoBrowserSendUserStatistics, REQ_STATISTICS};
inline const Request kGuess{"guess", VelmoBrowserGuessUserServers, REQ_GUESS_SERVERS};

// The out-values of one request; owns the reply payload. The outs start as
// sentinels, so that a test sees whether they were touched.
struct Reply {
  int32_t result = 0;
  unsigned char* payload = reinterpret_cast<unsigned char*>(&sentinel);
  uint32_t length = 0xDEADBEEF;
  uint32_t status = 0xDEADBEEF;
  static inline unsigned char sentinel = 0;

  Reply() = default;
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  Reply(Reply&& other) noexcept { *this = std::move(other); }
  Reply& operator=(Reply&& other) noexcept {
    std::swap(result, other.result);
    std::swap(payload, other.payload);
    std::swap(length, other.length);
    std::swap(status, other.status);
    return *this;
  }
  ~Reply() {
    if (payload != &sentinel) ::operator delete(payload);
  }

  bool untouched() const { return payload == &sentinel && length == 0xDEADBEEF && status == 0xDEADBEEF; }
  std::string Payload() const {
    return payload != nullptr && payload != &sentinel
               ? std::string(reinterpret_cast<const char*>(payload), length)
               : std::string();
  }
};

inline Reply Send(const Request& request, const std::string& payload) {
  Reply reply;
  reply.result = request.send(reinterpret_cast<const unsigned char*>(payload.data()),
                              static_cast<uint32_t>(payload.size()), &reply.payload,
                              &reply.length, &reply.status);
  return reply;
}

// The value of a stored identity record, or -1 when it is missing or damaged.
inline int64_t StoredValue(const char* name) {
  unsigned char* data = nullptr;
  uint32_t size = 0;
  if (VELMOREG()->GetBinaryValue("Network", name, &data, &size, 1, nullptr) < 0) return -1;
  int64_t value = -1;
  uint32_t checksum = 0;
  if (size == 8 && velmo::ComputeChecksum(data, 4, &checksum) == 1) {
    if (velmo::LoadLittleEndian(data + 4) == checksum) value = velmo::LoadLittleEndian(data);
  }
  ::operator delete(data);
  return value;
}

inline int64_t StoredUserId() { return StoredValue("NVBR2"); }
inline int64_t StoredCounter() { return StoredValue("NVBR1"); }

// Stores raw bytes as the user id or counter record, to damage it.
inline void StoreRawValue(const char* name, std::vector<unsigned char> bytes) {
  VELMOREG()->SetBinaryValue("Network", name, bytes.data(), static_cast<uint32_t>(bytes.size()),
                             nullptr);
}
inline void StoreRawUserId(std::vector<unsigned char> bytes) { StoreRawValue("NVBR2", std::move(bytes)); }
inline void StoreRawCounter(std::vector<unsigned char> bytes) { StoreRawValue("NVBR1", std::move(bytes)); }

}  // namespace exchangetest
