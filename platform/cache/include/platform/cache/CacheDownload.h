// The stand-in for the system's download into its Internet cache
// (URLDownloadToCacheFileA): a synchronous download of an http or https
// address into the user's content cache, $XDG_CACHE_HOME/velmo/content/.
#pragma once

#include <cstdint>
#include <string>

namespace velmo {

// Downloads `url` through the HTTP client (its proxy, cookies and redirects)
// and writes the local file's path, zero-terminated, into `fileName`, which
// holds `fileNameLength` bytes. Only an http or https address is fetched
// (the scheme in any case); any other fails with INET_E_INVALID_URL before
// anything is read. Controls, space, '#' and bytes beyond ASCII in `url` are
// sent percent-encoded ("%23"), as the HTTP transfer sends its object, so an
// item holding '#' reaches the server whole. On Windows (urlmon) the address
// so encoded is at most 2083 characters (INTERNET_MAX_URL_LENGTH without its
// zero); a longer one fails with INET_E_INVALID_URL, as one over the HTTP
// client's 65536 bytes does on Linux. The request's User-Agent is `userAgent`
// where the platform's download takes one from the caller
// (URLDownloadToCacheFileA sends its own). A cached copy is revalidated with the server
// (If-None-Match, If-Modified-Since); on 304 its path is given without a new
// download. A file appears under its final name only complete and synced.
// Nothing is fetched when the cache folder ("velmo/content") is not private
// to the user, or when the address's content file or record is there but is
// not a regular file: both fail with INET_E_DOWNLOAD_FAILURE at once.
//
// Returns S_OK (0) or, leaving `fileName` untouched: INET_E_INVALID_URL,
// INET_E_CANNOT_CONNECT, INET_E_RESOURCE_NOT_FOUND (host not found),
// INET_E_OBJECT_NOT_FOUND (404), INET_E_CONNECTION_TIMEOUT,
// INET_E_DOWNLOAD_FAILURE (anything else), or E_OUTOFMEMORY when the path
// does not fit `fileName` (velmo/VelmoBrowser.h). On Windows the results are
// urlmon's own beyond INET_E_INVALID_URL, INET_E_OBJECT_NOT_FOUND and
// INET_E_DOWNLOAD_FAILURE for a status other than 2xx (a refused connection
// is INET_E_DOWNLOAD_FAILURE under Wine), and the path is in the ANSI code
// page, in its short (8.3) form where the long one does not fit it, or the
// call fails with HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION). Blocks
// the calling thread; any number of threads and processes may download at
// once.
int32_t URLDownloadToCacheFile(const char* url, char* fileName, uint32_t fileNameLength,
                               const char* userAgent);

// The folder of the downloaded files; empty without a home folder.
std::string ContentCacheFolder();

}  // namespace velmo
