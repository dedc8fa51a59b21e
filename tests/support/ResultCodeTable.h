// The library's result codes as its interface documents them: each name with
// its value, written out here rather than taken from the header, so that a
// test compares the two.
#pragma once

#include <cstdint>

namespace testsupport {

struct DocumentedResult {
  const char* name;
  uint32_t value;
};

inline constexpr DocumentedResult kDocumentedResults[] = {
    {"E_NET_CONNECT", 0x80041589u},     {"E_NET_SEND", 0x8004158Bu},
    {"E_NET_OPEN_REQUEST", 0x8004158Cu}, {"E_NET_STATUS", 0x8004158Du},
    {"E_NET_EXCEPTION", 0x8004158Eu},   {"E_REQ_BUILD", 0x8004158Fu},
    {"E_REQ_FAILED", 0x80041590u},      {"E_REQ_EMPTY_REPLY", 0x80041591u},
    {"E_REQ_BAD_REPLY", 0x80041592u},   {"E_NO_USER_ID", 0x80041593u},
    {"E_SERVER_M2", 0x80041594u},       {"E_SERVER_M3", 0x80041595u},
    {"E_SERVER_M5", 0x80041596u},       {"E_SERVER_M6", 0x80041597u},
    {"E_BAD_ARGS", 0x800415ECu},        {"E_OUT_OF_MEMORY", 0x800415EDu},
    {"E_STORE", 0x800415EEu},           {"E_FAIL", 0x80004005u},
};

}  // namespace testsupport
