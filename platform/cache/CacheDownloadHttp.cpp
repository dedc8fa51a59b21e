// Downloads into the content cache through the library's HTTP client, with
// revalidation of what is cached (RFC 9110 13.1: If-None-Match,
// If-Modified-Since; 304 keeps the cached copy), within the cache's cap.
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <vector>

#include "base/NeverDestroyed.h"
#include "platform/cache/CacheDownload.h"
#include "platform/cache/CacheFiles.h"
#include "platform/cache/CacheLimit.h"
#include "platform/cache/DownloadAddress.h"
#include "platform/cache/DownloadAddressText.h"
#include "platform/diagnostics/Diagnostics.h"
#include "platform/http/HttpRequest.h"
#include "platform/http/InternetException.h"
#include "platform/wininet/WinInetErrors.h"
#include "platform/xdg/XdgPaths.h"
#include "velmo/VelmoBrowser.h"

namespace velmo {
namespace {

constexpr int32_t kOk = 0;  // S_OK
constexpr uint32_t kReadSize = 64 * 1024;

int32_t ResultForInternetError(uint32_t error) {
  switch (error) {
    case kErrorInternetInvalidUrl:
      return INET_E_INVALID_URL;
    case kErrorInternetNameNotResolved:
      return INET_E_RESOURCE_NOT_FOUND;
    case kErrorInternetCannotConnect:
      return INET_E_CANNOT_CONNECT;
    case kErrorInternetTimeout:
      return INET_E_CONNECTION_TIMEOUT;
    default:
      return INET_E_DOWNLOAD_FAILURE;
  }
}

// Leftovers of earlier crashes are removed the first time a process uses a
// cache folder.
void CleanOnFirstUse(const std::string& folder) {
  static std::mutex mutex;
  static NeverDestroyed<std::set<std::string>> cleaned;
  std::lock_guard<std::mutex> guard(mutex);
  if (cleaned->insert(folder).second) RemoveCacheLeftovers(folder);
}

// The header's value, or empty when the response has none or one that could
// not be stored and sent back as it is.
std::string ValidatorOf(HttpRequest& request, const char* name) {
  std::string value;
  if (!request.QueryInfoHeader(name, &value) || value.find_first_of("\r\n") != std::string::npos) {
    return {};
  }
  return value;
}

// Fetches the address into the entry. Returns kOk with the entry's content
// in place and held in `hold`, or the failure.
int32_t Fetch(const DownloadAddress& address, const CacheEntry& entry, const char* userAgent,
              CacheHold* hold) {
  CacheRecord cached;
  const CachedCopy copy = ReadCacheRecord(entry, &cached);
  if (copy == CachedCopy::kRefused) return INET_E_DOWNLOAD_FAILURE;
  const bool haveCached = copy == CachedCopy::kUsable;

  // A step that gives no object (or Send false) failed without a network
  // error, which no exception reports.
  const std::shared_ptr<InternetSession> session = OpenInternetSession(userAgent, 0);
  if (!session) return INET_E_DOWNLOAD_FAILURE;
  const std::shared_ptr<HttpConnection> connection =
      session->GetHttpConnection(address.host, address.port);
  if (!connection) return INET_E_CANNOT_CONNECT;
  const std::shared_ptr<HttpRequest> request = connection->OpenGetRequest(
      address.object, {"*/*"}, "HTTP/1.1", address.secure ? kInternetFlagSecure : 0);
  if (!request) return INET_E_DOWNLOAD_FAILURE;
  const bool revalidating = haveCached && (!cached.etag.empty() || !cached.lastModified.empty());
  if (revalidating && !cached.etag.empty()) request->AddRequestHeader("If-None-Match", cached.etag);
  if (revalidating && !cached.lastModified.empty()) {
    request->AddRequestHeader("If-Modified-Since", cached.lastModified);
  }
  if (!request->Send()) return INET_E_DOWNLOAD_FAILURE;
  uint32_t status = 0;
  if (!request->QueryInfoStatusCode(&status)) return INET_E_DOWNLOAD_FAILURE;
  if (status == 304 && revalidating) {
    return UseCacheEntry(entry, hold) ? kOk : INET_E_DOWNLOAD_FAILURE;
  }
  if (status == 404) return INET_E_OBJECT_NOT_FOUND;
  if (status != 200) return INET_E_DOWNLOAD_FAILURE;

  // An item that could never stay in the cache is refused as soon as that is
  // known, from its announced length or from the bytes that came, so that no
  // server can fill the disk through one download.
  const uint64_t cap = ConfiguredCacheCap();
  uint64_t announced = 0;
  const bool lengthAnnounced = request->QueryInfoContentLength(&announced);
  if (lengthAnnounced && !ContentFitsCacheCap(announced, cap)) return INET_E_DOWNLOAD_FAILURE;
  CacheTempFile file;
  if (!file.Create(entry.folder)) return INET_E_DOWNLOAD_FAILURE;
  std::vector<unsigned char> buffer(kReadSize);
  for (;;) {
    const uint32_t count = request->Read(buffer.data(), kReadSize);
    if (count == 0) break;
    if (!ContentFitsCacheCap(file.written() + count, cap)) return INET_E_DOWNLOAD_FAILURE;
    if (!file.Write(buffer.data(), count)) return INET_E_DOWNLOAD_FAILURE;
  }
  // A body cut short without a network error (a close before the announced
  // length) must not be taken for the whole file.
  if (lengthAnnounced && announced != file.written()) return INET_E_DOWNLOAD_FAILURE;
  if (!file.Sync()) return INET_E_DOWNLOAD_FAILURE;
  CacheRecord record;
  record.address = address.normalised;
  record.etag = ValidatorOf(*request, "ETag");
  record.lastModified = ValidatorOf(*request, "Last-Modified");
  record.size = file.written();
  return PublishCacheEntry(entry, file, record, cap, hold) ? kOk : INET_E_DOWNLOAD_FAILURE;
}

}  // namespace

std::string ContentCacheFolder() {
  const std::string cache = XdgCacheHome();
  return cache.empty() ? std::string() : cache + "/velmo/content";
}

int32_t URLDownloadToCacheFile(const char* url, char* fileName, uint32_t fileNameLength,
                               const char* userAgent) {
  DownloadAddress address;
  if (url == nullptr || !IsWebAddress(url) ||
      !ParseDownloadAddress(EncodedDownloadAddress(url).c_str(), &address)) {
    return INET_E_INVALID_URL;
  }
  const std::string folder = ContentCacheFolder();
  if (folder.empty()) return INET_E_DOWNLOAD_FAILURE;
  try {
    const CacheEntry entry(folder, address.normalised, address.extension);
    // The path is known before anything is fetched: a buffer too small fails
    // at once.
    if (fileName == nullptr || entry.contentPath.size() + 1 > fileNameLength) return E_OUTOFMEMORY;
    // "velmo" and "content" are the cache's own folders.
    if (!MakePrivateDirectories(folder, 2)) return INET_E_DOWNLOAD_FAILURE;
    CleanOnFirstUse(folder);
    // Held until the path is handed out: eviction by another download, in
    // this process or another, leaves the file alone meanwhile.
    CacheHold hold;
    const int32_t result = Fetch(address, entry, userAgent, &hold);
    if (result == kOk) {
      std::memcpy(fileName, entry.contentPath.c_str(), entry.contentPath.size() + 1);
    }
    return result;
  } catch (const InternetException& failure) {
    RecordFailureDetail(failure.what());
    return ResultForInternetError(failure.error());
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return INET_E_DOWNLOAD_FAILURE;
  }
}

}  // namespace velmo
