/* VelmoBrowser.h: the C interface of libvelmoweb.
 *
 * The installation's identity values, the HTTP transfer with its cancel, and
 * the three requests to the product's application server. Every function
 * returns a 32-bit result code in the HRESULT layout: 0 is success, every
 * failure has the sign bit set. No function throws: an allocation failure
 * inside one gives E_OUT_OF_MEMORY, any other fault E_FAIL.
 *
 * Buffers handed to the caller (response bodies, reply payloads) are
 * allocated with the global `::operator new` of the library's C++ runtime.
 * Release each with VelmoBrowserFreeBuffer, from any language and any
 * compiler; a C++ caller built with the library's own toolchain and runtime
 * may use `::operator delete` instead. Never `free()`: the allocation is not
 * malloc's.
 *
 * The functions use the C calling convention (VELMO_CALL: `__cdecl` on
 * Windows), whatever a caller's compiler takes by default.
 *
 * Unloading the library (FreeLibrary on Windows, dlclose on Linux) while
 * another thread is inside one of its functions is the caller's error, as
 * for any library: that thread returns into code that is gone. Cancel the
 * transfers and wait for their threads to return first. Unloading closes
 * the transfers still registered, without waiting for their threads.
 */
#ifndef VELMO_VELMOBROWSER_H
#define VELMO_VELMOBROWSER_H

#include <stdint.h>

#if defined(_WIN32)
#  define VELMO_CALL __cdecl
#else
#  define VELMO_CALL
#endif

#if defined(_WIN32)
#  if defined(VELMO_BUILDING_LIBRARY)
#    define VELMO_API __declspec(dllexport)
#  else
#    define VELMO_API __declspec(dllimport)
#  endif
#else
#  define VELMO_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Result codes (facility 4, interface-specific) ---------------------- */

/** No HTTP connection object was obtained for the host. */
#define E_NET_CONNECT ((int32_t)0x80041589)
/** Sending the request failed. */
#define E_NET_SEND ((int32_t)0x8004158B)
/** Opening the HTTP request failed. */
#define E_NET_OPEN_REQUEST ((int32_t)0x8004158C)
/** Reading the HTTP status code failed. */
#define E_NET_STATUS ((int32_t)0x8004158D)
/** A network exception ended the transfer; the status out-parameter then
 *  holds the Internet (WinINet) error number. */
#define E_NET_EXCEPTION ((int32_t)0x8004158E)
/** Building the request address failed. */
#define E_REQ_BUILD ((int32_t)0x8004158F)
/** The server answered with a status other than 200 or 400, or with 400 and
 *  a code not listed below. */
#define E_REQ_FAILED ((int32_t)0x80041590)
/** Status 200 or 400 with an empty body. */
#define E_REQ_EMPTY_REPLY ((int32_t)0x80041591)
/** The reply failed decoding or verification, or its payload had the wrong
 *  size. */
#define E_REQ_BAD_REPLY ((int32_t)0x80041592)
/** The stored user id is zero: the installation has no server identity yet. */
#define E_NO_USER_ID ((int32_t)0x80041593)
/** The server answered 400 with code -2 (unknown user id). */
#define E_SERVER_M2 ((int32_t)0x80041594)
/** The server answered 400 with code -3 (damaged message). */
#define E_SERVER_M3 ((int32_t)0x80041595)
/** The server answered 400 with code -5 (sequence number not increasing). */
#define E_SERVER_M5 ((int32_t)0x80041596)
/** The server answered 400 with code -6 (busy) or -7 (type not supported). */
#define E_SERVER_M6 ((int32_t)0x80041597)
/** A required pointer is null or a required length is zero. */
#define E_BAD_ARGS ((int32_t)0x800415EC)
/** An allocation failed. */
#define E_OUT_OF_MEMORY ((int32_t)0x800415ED)
/** Reading or writing the settings store failed, or a stored value has the
 *  wrong length or checksum. */
#define E_STORE ((int32_t)0x800415EE)

/* ---- The system's codes --------------------------------------------------- */

/* E_FAIL, E_OUTOFMEMORY and the INET_E_* download codes are the system's own.
 * On Windows, <winerror.h> and <urlmon.h> define them as macros without
 * asking whether they exist. A macro of this header that came first would be
 * redefined by them: a warning (C4005 under MSVC), unless the two are the
 * same token for token, and the system's are written in terms of
 * _HRESULT_TYPEDEF_ and HRESULT, which only <windows.h> brings (too much for
 * this header: the whole system interface). So on Windows each name is a
 * constant here, of the same value, declared only while the system's macro
 * does not exist yet. A system header that comes later defines its macro
 * over the name, which no compiler warns about, and from there on the macro
 * stands for it; one that came before leaves nothing to declare. In C the
 * constants are enumeration constants (type int, usable in `case` labels and
 * initialisers), in C++ `static const int32_t`, so that two of them are
 * never of two different enumeration types. Elsewhere they are macros. */
#if defined(_WIN32) && defined(__cplusplus)
#  define VELMO_SYSTEM_CODE(name, value) static const int32_t name = (int32_t)(value);
#elif defined(_WIN32)
#  define VELMO_SYSTEM_CODE(name, value) enum { name = (int32_t)(value) };
#endif

/* E_FAIL: the generic failure; returned when a session to close does not
 *   exist.
 * The results of CVelmoWeb::DownloadContent (the system's download codes):
 * INET_E_INVALID_URL: the download address is invalid (or not an http or
 *   https address).
 * INET_E_CANNOT_CONNECT: no connection could be made to the server (or the
 *   proxy).
 * INET_E_RESOURCE_NOT_FOUND: the server's host name was not found.
 * INET_E_OBJECT_NOT_FOUND: the server answered 404.
 * INET_E_DOWNLOAD_FAILURE: any other failure of the download or of writing it
 *   to the cache.
 * INET_E_CONNECTION_TIMEOUT: the connection or the transfer timed out.
 * E_OUTOFMEMORY: the downloaded file's path does not fit the caller's
 *   buffer. */
#if defined(_WIN32)
#  ifndef E_FAIL
VELMO_SYSTEM_CODE(E_FAIL, 0x80004005)
#  endif
#  ifndef INET_E_INVALID_URL
VELMO_SYSTEM_CODE(INET_E_INVALID_URL, 0x800C0002)
#  endif
#  ifndef INET_E_CANNOT_CONNECT
VELMO_SYSTEM_CODE(INET_E_CANNOT_CONNECT, 0x800C0004)
#  endif
#  ifndef INET_E_RESOURCE_NOT_FOUND
VELMO_SYSTEM_CODE(INET_E_RESOURCE_NOT_FOUND, 0x800C0005)
#  endif
#  ifndef INET_E_OBJECT_NOT_FOUND
VELMO_SYSTEM_CODE(INET_E_OBJECT_NOT_FOUND, 0x800C0006)
#  endif
#  ifndef INET_E_DOWNLOAD_FAILURE
VELMO_SYSTEM_CODE(INET_E_DOWNLOAD_FAILURE, 0x800C0008)
#  endif
#  ifndef INET_E_CONNECTION_TIMEOUT
VELMO_SYSTEM_CODE(INET_E_CONNECTION_TIMEOUT, 0x800C000B)
#  endif
#  ifndef E_OUTOFMEMORY
VELMO_SYSTEM_CODE(E_OUTOFMEMORY, 0x8007000E)
#  endif
#  undef VELMO_SYSTEM_CODE
#else
#  ifndef E_FAIL
#    define E_FAIL ((int32_t)0x80004005)
#  endif
#  ifndef INET_E_INVALID_URL
#    define INET_E_INVALID_URL ((int32_t)0x800C0002)
#    define INET_E_CANNOT_CONNECT ((int32_t)0x800C0004)
#    define INET_E_RESOURCE_NOT_FOUND ((int32_t)0x800C0005)
#    define INET_E_OBJECT_NOT_FOUND ((int32_t)0x800C0006)
#    define INET_E_DOWNLOAD_FAILURE ((int32_t)0x800C0008)
#    define INET_E_CONNECTION_TIMEOUT ((int32_t)0x800C000B)
#  endif
#  ifndef E_OUTOFMEMORY
#    define E_OUTOFMEMORY ((int32_t)0x8007000E)
#  endif
#endif

/* ---- Request types, carried in every message header ---------------------- */

#define REQ_REGISTRATION 0u
#define REQ_STATISTICS 2u
#define REQ_GUESS_SERVERS 4u

/* ---- Identity ------------------------------------------------------------ */

/** Reads the user id that the application server assigned to this
 *  installation.
 *  @param userId receives the id; must not be null.
 *  @return 0 with the id; E_NO_USER_ID with 0 written when none is assigned;
 *          E_STORE, output untouched, when the stored value is missing or
 *          damaged or the store cannot be read now (another program holds
 *          it locked, an I/O error); E_BAD_ARGS, nothing written, for a null
 *          pointer.
 *  Thread-safe; blocks only on the settings store. */
VELMO_API int32_t VELMO_CALL VelmoBrowserGetUserId(uint32_t* userId);

/** Stores the user id (0 means none assigned).
 *  @return 0, or E_STORE when the store refused the write. Thread-safe. */
VELMO_API int32_t VELMO_CALL VelmoBrowserSetUserId(uint32_t userId);

/** Stores the request counter: the next request carries counter + 1.
 *  @return 0, or E_STORE when the store refused the write. Thread-safe. */
VELMO_API int32_t VELMO_CALL VelmoBrowserSetUserCount(uint32_t count);

/* ---- Transfer ------------------------------------------------------------ */

/** The longest host-and-path text that VelmoBrowserGetFileFromNet sends, in
 *  bytes, the terminating zero not counted. A longer one is refused before
 *  anything is sent: E_NET_EXCEPTION with status 12005. The requests to the
 *  application server refuse a payload whose request address would be
 *  longer with E_REQ_BUILD, before the request takes a sequence number. */
#define VELMO_MAX_ADDRESS_LENGTH 65536u

/** Performs one blocking HTTP GET of "host/path?query" on port 80.
 *
 *  The transfer is registered under the calling thread's identifier (on
 *  Windows `GetCurrentThreadId()`, on Linux the kernel thread id, `gettid()`),
 *  so that another thread can cancel it with VelmoBrowserCloseSession.
 *
 *  The object, the input from its first "/" on ("/" without one), goes on the
 *  wire byte for byte, except the bytes no request line may hold: controls,
 *  space, '#' and bytes beyond ASCII travel percent-encoded ("%0D", "%23",
 *  "%C3%BC"). The host goes to the connection as it is.
 *
 *  Only the body of a 200 or 400 is read. Once the response headers are in,
 *  the status stands: a defect of a body that is not read (cut short, reset,
 *  bad chunked coding) changes nothing. A header block that the connection
 *  closes before its end is no response at all: status 12152.
 *
 *  Redirects (301, 302, 303, 307, 308) are followed, ten at most: the
 *  eleventh fails the transfer with status 12156, as does a redirect to a
 *  scheme other than http and https.
 *
 *  @param hostAndPath host name, optionally followed by "/" and a path; no
 *         scheme, no port. The host is a name of ASCII letters, digits, '-',
 *         '.' and '_', or an IPv6 literal in brackets, of at most 255 bytes;
 *         any other host (empty, percent-encoded, non-ASCII, with user
 *         information or a port) is refused before anything is sent:
 *         E_NET_EXCEPTION with status 12007. At most VELMO_MAX_ADDRESS_LENGTH
 *         bytes; a longer text is refused before anything is sent:
 *         E_NET_EXCEPTION with status 12005.
 *  @param body receives the body of a status-200 or status-400 response, or
 *         null. The buffer has at least one spare byte after the body; the
 *         caller releases it with VelmoBrowserFreeBuffer. A body beyond the body
 *         limit (1 GiB, 256 MiB in a 32-bit build, or the byte count in
 *         the environment variable VELMO_MAX_BODY_BYTES, at most
 *         4294967295) fails the transfer as soon as it is known to be
 *         longer: E_OUT_OF_MEMORY, no body, the HTTP status in the status
 *         out.
 *  @param bodyLength receives the body length in bytes.
 *  @param status receives 0 until a status is known, then the HTTP status,
 *         or the WinINet error number when a network failure ended the
 *         transfer (12017 when cancelled or cut off, a body short of its
 *         Content-Length included; 12002 when nothing arrived for the receive
 *         timeout, VELMO_RECEIVE_TIMEOUT_MS, before the headers as after;
 *         12152 for a malformed response, one cut off inside its header
 *         block, or one beyond the client's limits: a header line over
 *         100 KiB, headers over 300 KiB in all, or a header block not whole
 *         within the receive timeout and two seconds of the request going
 *         out);
 *         12156 when a redirect failed: the eleventh, or one to another
 *         scheme).
 *  @return 0 on a completed exchange (whatever the status); E_BAD_ARGS for a
 *          null argument (nothing written); E_NET_EXCEPTION on a network
 *          failure or a cancel; E_OUT_OF_MEMORY when the body cannot be
 *          held; E_FAIL for any other failure. */
VELMO_API int32_t VELMO_CALL VelmoBrowserGetFileFromNet(const char* hostAndPath, unsigned char** body,
                                             uint32_t* bodyLength, uint32_t* status);

/** A transfer's network objects; opaque to callers. */
struct SessionRecord;

/** Cancels the transfer that the thread `threadId` is running: its blocked
 *  step fails and it returns E_NET_EXCEPTION with status 12017. Returns at
 *  once, without waiting on the network; the transfer's connection is
 *  released by its own thread, or by the system's.
 *  @param threadId the transferring thread's identifier: its
 *         `GetCurrentThreadId()` on Windows, its `gettid()` on Linux.
 *  @param record null for every caller outside the library.
 *  @return 0 when a transfer was cancelled; E_FAIL when the thread has none. */
VELMO_API int32_t VELMO_CALL VelmoBrowserCloseSession(uint32_t threadId, struct SessionRecord* record);

/* ---- Buffers ------------------------------------------------------------- */

/** Releases a buffer that a function of this library handed out (a response
 *  body, a reply payload). A null pointer is ignored. Each buffer is
 *  released once; after the call it must not be used. Added in version 1.1
 *  of the interface (symbol version VELMOWEB_1.1 on Linux). */
VELMO_API void VELMO_CALL VelmoBrowserFreeBuffer(void* buffer);

/* ---- Requests to the application server ---------------------------------- */

/** Registers the installation and stores the user id that the server
 *  assigns. The reply payload (the 4-byte id) is handed to the caller.
 *  Arguments and results as VelmoBrowserSendUserStatistics; a missing or
 *  damaged user id is reset to 0 first, as for VelmoBrowserGuessUserServers. */
VELMO_API int32_t VELMO_CALL VelmoBrowserSendUserRegistration(const unsigned char* payload, uint32_t length,
                                                   unsigned char** replyPayload,
                                                   uint32_t* replyLength, uint32_t* status);

/** Sends a statistics payload under the stored user id.
 *  @param payload the request payload; must not be null.
 *  @param length its length; must not be 0.
 *  @param replyPayload receives the reply payload or null; whenever it is
 *         non-null on return, whatever the result, the caller owns it and
 *         releases it with VelmoBrowserFreeBuffer.
 *  @param replyLength receives the reply payload's length.
 *  @param status receives the transfer's status (see
 *         VelmoBrowserGetFileFromNet).
 *  @return 0; E_NO_USER_ID or E_STORE without a request; E_BAD_ARGS;
 *          E_REQ_BUILD, without a request and with the counter unchanged,
 *          for a payload whose request address would be longer than
 *          VELMO_MAX_ADDRESS_LENGTH (about 49 KB of payload; see
 *          docs/protocol.md); E_REQ_* and E_SERVER_* as the server answered,
 *          E_REQ_BAD_REPLY also for a reply body over 1 MiB; E_NET_* from the
 *          transfer. Every request that gets as far as its sequence number
 *          advances the stored counter, whatever happens to it then. Blocks
 *          the calling thread; cancellable from another thread through
 *          VelmoBrowserCloseSession. */
VELMO_API int32_t VELMO_CALL VelmoBrowserSendUserStatistics(const unsigned char* payload, uint32_t length,
                                                 unsigned char** replyPayload,
                                                 uint32_t* replyLength, uint32_t* status);

/** Sends the server-guess request. Arguments and results as
 *  VelmoBrowserSendUserStatistics; a missing or damaged user id is reset to 0
 *  first (a store that cannot be read now is left as it is: E_STORE). */
VELMO_API int32_t VELMO_CALL VelmoBrowserGuessUserServers(const unsigned char* payload, uint32_t length,
                                               unsigned char** replyPayload,
                                               uint32_t* replyLength, uint32_t* status);

#ifdef __cplusplus
}
#endif

#endif /* VELMO_VELMOBROWSER_H */
