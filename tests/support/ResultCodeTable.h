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

// DownloadContent's results, as URLDownloadToCacheFile gives them.
inline constexpr DocumentedResult kDocumentedDownloadResults[] = {
    {"INET_E_INVALID_URL", 0x800C0002u},
    {"INET_E_CANNOT_CONNECT", 0x800C0004u},
    {"INET_E_RESOURCE_NOT_FOUND", 0x800C0005u},
    {"INET_E_OBJECT_NOT_FOUND", 0x800C0006u},
    {"INET_E_DOWNLOAD_FAILURE", 0x800C0008u},
    {"INET_E_CONNECTION_TIMEOUT", 0x800C000Bu},
    {"E_OUTOFMEMORY", 0x8007000Eu},
};

// The WinINet error numbers the library hands out as a status, by their
// WinINet names.
inline constexpr DocumentedResult kDocumentedStatusNumbers[] = {
    {"ERROR_INTERNET_TIMEOUT", 12002},           {"ERROR_INTERNET_INTERNAL_ERROR", 12004},
    {"ERROR_INTERNET_INVALID_URL", 12005},       {"ERROR_INTERNET_UNRECOGNIZED_SCHEME", 12006},
    {"ERROR_INTERNET_NAME_NOT_RESOLVED", 12007}, {"ERROR_INTERNET_OPERATION_CANCELLED", 12017},
    {"ERROR_INTERNET_CANNOT_CONNECT", 12029},    {"ERROR_INTERNET_CONNECTION_ABORTED", 12030},
    {"ERROR_INTERNET_CONNECTION_RESET", 12031},  {"ERROR_HTTP_INVALID_SERVER_RESPONSE", 12152},
    {"ERROR_HTTP_REDIRECT_FAILED", 12156},
};

}  // namespace testsupport
