// CVelmoReg: the client's settings store, reached through VELMOREG().
//
// Results of type int32_t are tested by sign: zero or more is success. A null
// key selects the profile scope for the profile operations and the global
// scope for the global ones. Buffers handed out by GetBinaryValue come from
// the global operator new; the caller releases them with operator delete.
// An allocation failure inside an operation throws std::bad_alloc.
#pragma once

#include <cstdint>
#include <string>

#include "provider/NvUtilsApi.h"

namespace nvutils {

// The results of the store operations. Each failure has its own negative
// value, so that a caller can tell a value that is not there from a store
// that cannot be read right now, and keep what the store holds.
inline constexpr int32_t kOk = 0;
inline constexpr int32_t kStoreFailed = -1;  // not a settings store, or the write was refused
inline constexpr int32_t kNotFound = -2;     // the store has no such value
inline constexpr int32_t kWrongKind = -3;    // the value is of another kind
inline constexpr int32_t kNoStore = -4;      // no settings file exists yet
inline constexpr int32_t kBadArguments = -5;
// Busy past the store's timeout (another process holds its lock), an I/O
// error, a full disk or no memory: what is stored may well be sound.
inline constexpr int32_t kStoreUnavailable = -6;

}  // namespace nvutils

class NVUTILS_API CVelmoReg {
 public:
  // On success *data points to a new buffer of *size bytes owned by the
  // caller. On failure nothing is handed over. `flag` and `extra` are the
  // provider's (the library passes 1 and null).
  int32_t GetBinaryValue(const char* key, const char* name, unsigned char** data, uint32_t* size,
                         int flag, const char* extra);
  // Creates or replaces the value; GetBinaryValue then returns the same bytes.
  int32_t SetBinaryValue(const char* key, const char* name, unsigned char* data, uint32_t size,
                         const char* extra);

  // On success the value is written; on failure it is left alone or set to
  // `defaultValue`.
  int32_t GetProfileLongValue(const char* key, const char* name, uint32_t* value,
                              uint32_t defaultValue);
  int32_t GetGlobalLongValue(const char* key, const char* name, uint32_t* value,
                             uint32_t defaultValue);
  int32_t SetProfileLongValue(const char* key, const char* name, uint32_t value);

  // Makes the calling thread's store operations up to EndUpdate one step
  // with respect to every other thread and process that uses the same store:
  // a value read in the update cannot change before the update ends. Other
  // users of the store wait meanwhile, up to the store's busy timeout, so an
  // update must stay short. Zero or more: the update is open and EndUpdate
  // must follow on this thread; otherwise nothing is open. Updates do not
  // nest.
  int32_t BeginUpdate();
  // Ends the calling thread's open update. Zero or more when the values
  // written in it are stored; otherwise none of them is.
  int32_t EndUpdate() noexcept;

  uint32_t GetChannelType();
  uint16_t GetCurrentLanguage(int reserved);
  std::string GetAddonName() const;

  // On success with a non-empty text, the browser program to start.
  int32_t GetDefaultWebBrowser(std::string& program);
};

// The one settings store object. Fetch it afresh before every operation.
NVUTILS_API CVelmoReg* VELMOREG();
