// The catalogue of the library's result codes with their names and meanings,
// for programs that explain a result to a person (the velmo CLI).
#pragma once

#include <cstddef>
#include <cstdint>

#include "velmo/VelmoBrowser.h"

namespace velmo {

// Turns a numeric result into fixed text by a linear search through one constant table. Each row
// ties a code to its symbolic name and a one-line meaning, and a lookup hands back a pointer to
// the row itself, so nothing is allocated or locked and the caller frees nothing. The table is
// constant, so threads may search it at the same time.
struct ResultInfo {
  int32_t code;
  const char* name;
  // Like the name, this points to a string literal, which lives as long as the program and must
  // not be freed.
  const char* meaning;
};

// Being an inline variable, the table is one object shared by every source file that includes it,
// so a row has the same address everywhere. Codes must stay distinct: the search stops at the
// first match and would never reach a second row with the same code.
inline constexpr ResultInfo kResultCatalogue[] = {
    {0, "S_OK", "success"},
    {E_NET_CONNECT, "E_NET_CONNECT", "no HTTP connection object was obtained for the host"},
    {E_NET_SEND, "E_NET_SEND", "sending the request failed"},
    {E_NET_OPEN_REQUEST, "E_NET_OPEN_REQUEST", "opening the HTTP request failed"},
    {E_NET_STATUS, "E_NET_STATUS", "reading the HTTP status code failed"},
    {E_NET_EXCEPTION, "E_NET_EXCEPTION",
     "a network exception ended the transfer; the status holds the Internet error number"},
    {E_REQ_BUILD, "E_REQ_BUILD", "building the request address failed"},
    {E_REQ_FAILED, "E_REQ_FAILED",
     "the server answered with a status other than 200 or 400, or with 400 and an unlisted code"},
    {E_REQ_EMPTY_REPLY, "E_REQ_EMPTY_REPLY", "status 200 or 400 with an empty body"},
    {E_REQ_BAD_REPLY, "E_REQ_BAD_REPLY",
     "the reply failed decoding or verification, or its payload had the wrong size"},
    {E_NO_USER_ID, "E_NO_USER_ID",
     "the stored user id is zero: the installation has no server identity yet"},
    {E_SERVER_M2, "E_SERVER_M2", "the server answered 400 with code -2 (unknown user id)"},
    {E_SERVER_M3, "E_SERVER_M3", "the server answered 400 with code -3 (damaged message)"},
    {E_SERVER_M5, "E_SERVER_M5",
     "the server answered 400 with code -5 (sequence number not greater than the last one)"},
    {E_SERVER_M6, "E_SERVER_M6",
     "the server answered 400 with code -6 (busy) or -7 (request type not supported)"},
    {E_BAD_ARGS, "E_BAD_ARGS", "a required pointer is null or a required length is zero"},
    {E_OUT_OF_MEMORY, "E_OUT_OF_MEMORY", "an allocation failed"},
    {E_STORE, "E_STORE",
     "reading or writing the settings store failed, or a stored value has the wrong length or "
     "checksum"},
    {E_FAIL, "E_FAIL", "generic failure; returned when a session to close does not exist"},
    {INET_E_INVALID_URL, "INET_E_INVALID_URL", "the download address is invalid"},
    {INET_E_CANNOT_CONNECT, "INET_E_CANNOT_CONNECT", "no connection to the download server"},
    {INET_E_RESOURCE_NOT_FOUND, "INET_E_RESOURCE_NOT_FOUND",
     "the download server's host name was not found"},
    {INET_E_OBJECT_NOT_FOUND, "INET_E_OBJECT_NOT_FOUND", "the download server answered 404"},
    {INET_E_DOWNLOAD_FAILURE, "INET_E_DOWNLOAD_FAILURE",
     "the download failed, or its file could not be written to the cache"},
    {INET_E_CONNECTION_TIMEOUT, "INET_E_CONNECTION_TIMEOUT", "the download timed out"},
    {E_OUTOFMEMORY, "E_OUTOFMEMORY", "the downloaded file's path does not fit the buffer"},
};

// The entry for a code, or null when the code is not the library's.
inline const ResultInfo* FindResult(int32_t code) {
  // Bound by reference because the row's address is returned; a copy would leave the caller with a
  // dangling pointer. Code 0, for example, matches the first row and yields S_OK.
  for (const ResultInfo& info : kResultCatalogue) {
    if (info.code == code) return &info;
  }
  // Callers must test for null before reading the name or meaning.
  return nullptr;
}

}  // namespace velmo
