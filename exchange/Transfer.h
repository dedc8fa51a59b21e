// The transfer of VelmoBrowserGetFileFromNet with its body limit as a
// parameter, for the request exchange, whose replies are a few bytes.
#pragma once

#include <cstdint>

namespace velmo {

// The longest body one transfer accepts. A longer one fails the transfer
// with E_OUT_OF_MEMORY, as an allocation failure does, and sets `exceeded`,
// which tells the two apart.
struct BodyLimit {
  uint32_t maxLength = 0;
  bool exceeded = false;
};

// The body limit of every transfer: VELMO_MAX_BODY_BYTES when it holds a
// byte count from 1 up (counts beyond the 32-bit body length are taken as
// 4294967295), else 1 GiB.
uint32_t ConfiguredMaxBodyLength();

// VelmoBrowserGetFileFromNet with the body limited by `limit`.
int32_t GetFileFromNet(const char* hostAndPath, unsigned char** body, uint32_t* bodyLength,
                       uint32_t* status, BodyLimit& limit);

}  // namespace velmo
