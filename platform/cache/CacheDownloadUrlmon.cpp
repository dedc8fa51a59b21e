// The download into the cache on Windows: urlmon's URLDownloadToCacheFile,
// into the user's Internet cache (INetCache), with the system's proxy,
// cookies and redirects, and the file's path in the ANSI code page.
#include <windows.h>
#include <urlmon.h>
#include <wininet.h>

// urlmon.h names the A or W function by this macro; the operation below is
// this library's own.
#undef URLDownloadToCacheFile

#include <cstring>
#include <string>
#include <vector>

#include "platform/cache/CacheDownload.h"
#include "platform/cache/DownloadAddressText.h"

namespace velmo {
namespace {

// A bind status callback that only notes the response's HTTP status
// (IHttpNegotiate::OnResponse). urlmon stores an error page in the cache and
// reports success as for any body; the status tells the two apart.
// It lives on the caller's stack for one download: counting references is
// not needed to keep it alive, but is done as COM expects.
class StatusWatcher final : public IBindStatusCallback, public IHttpNegotiate {
 public:
  DWORD status() const { return status_; }

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IBindStatusCallback)) {
      *object = static_cast<IBindStatusCallback*>(this);
    } else if (IsEqualIID(riid, IID_IHttpNegotiate)) {
      *object = static_cast<IHttpNegotiate*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&references_); }
  STDMETHODIMP_(ULONG) Release() override { return InterlockedDecrement(&references_); }

  // IBindStatusCallback: nothing to change in the binding.
  STDMETHODIMP OnStartBinding(DWORD, IBinding*) override { return S_OK; }
  STDMETHODIMP GetPriority(LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP OnLowResource(DWORD) override { return S_OK; }
  STDMETHODIMP OnProgress(ULONG, ULONG, ULONG, LPCWSTR) override { return S_OK; }
  STDMETHODIMP OnStopBinding(HRESULT, LPCWSTR) override { return S_OK; }
  STDMETHODIMP GetBindInfo(DWORD*, BINDINFO*) override { return S_OK; }
  STDMETHODIMP OnDataAvailable(DWORD, DWORD, FORMATETC*, STGMEDIUM*) override { return S_OK; }
  STDMETHODIMP OnObjectAvailable(REFIID, IUnknown*) override { return S_OK; }

  // IHttpNegotiate
  STDMETHODIMP BeginningTransaction(LPCWSTR, LPCWSTR, DWORD, LPWSTR* additionalHeaders) override {
    if (additionalHeaders != nullptr) *additionalHeaders = nullptr;
    return S_OK;
  }
  STDMETHODIMP OnResponse(DWORD status, LPCWSTR, LPCWSTR, LPWSTR* additionalHeaders) override {
    status_ = status;
    if (additionalHeaders != nullptr) *additionalHeaders = nullptr;
    return S_OK;
  }

 private:
  LONG references_ = 1;
  DWORD status_ = 0;  // 0 until a response arrives (and for other schemes)
};

// `path` in the ANSI code page, with its zero, in `ansi`; false when one of
// its characters has no exact counterpart there (a best-fit "?" or a
// look-alike would name another file, or none).
bool InAnsiCodePage(const wchar_t* path, std::string* ansi) {
  BOOL lossy = FALSE;
  const int size =
      WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, path, -1, nullptr, 0, nullptr, &lossy);
  if (size <= 0 || lossy) return false;
  ansi->assign(static_cast<std::size_t>(size), '\0');
  return WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, path, -1, &(*ansi)[0], size, nullptr,
                             &lossy) == size &&
         !lossy;
}

// The path of the cached file as the caller's narrow functions open it. The
// cache lies in the user's profile, whose folder bears the user's name,
// which need not fit the ANSI code page: URLDownloadToCacheFileA then gives
// "C:\users\?????\..." and S_OK, a path that names nothing. The short
// (8.3) form of such a path is plain ASCII where the volume keeps short
// names.
HRESULT AnsiPathOf(const wchar_t* path, std::string* ansi) {
  if (InAnsiCodePage(path, ansi)) return S_OK;
  std::vector<wchar_t> shortPath(MAX_PATH);
  const DWORD length = GetShortPathNameW(path, shortPath.data(), MAX_PATH);
  if (length > 0 && length < MAX_PATH && InAnsiCodePage(shortPath.data(), ansi)) return S_OK;
  return HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION);
}

}  // namespace

// urlmon sends the system's own user agent: the one it could be told
// (URLMON_OPTION_USERAGENT) is the whole process's, which belongs to the host.
int32_t URLDownloadToCacheFile(const char* url, char* fileName, uint32_t fileNameLength,
                               const char*) {
  // urlmon copies a file: address into the cache as readily as a web page.
  if (url == nullptr || !IsWebAddress(url)) return INET_E_INVALID_URL;
  // urlmon takes a '#' as the start of the fragment and drops the rest, and
  // sends what follows a blank or a control as it is: the same encoding as
  // the HTTP transfer's keeps the whole address in the request.
  const std::string address = EncodedDownloadAddress(url);
  // INTERNET_MAX_URL_LENGTH counts the terminating zero: 2083 characters
  // are the longest address urlmon takes, and a longer one is refused here
  // rather than handed to it.
  if (address.size() > INTERNET_MAX_URL_LENGTH - 1) return INET_E_INVALID_URL;
  // The path comes as the system's text (the wide function) and is put into
  // the code page here, to a buffer of the caller's size first, so that a
  // response refused below leaves the caller's text as it was. One character
  // more, so that an empty buffer is still a buffer to urlmon.
  std::vector<wchar_t> path(std::size_t{fileNameLength} + 1);
  // Percent-encoded, the address is ASCII: each byte is its character.
  const std::wstring wideAddress(address.begin(), address.end());
  StatusWatcher watcher;
  // Without a buffer of the caller's, urlmon is given none and says so.
  const HRESULT result = URLDownloadToCacheFileW(nullptr, wideAddress.c_str(),
                                                 fileName != nullptr ? path.data() : nullptr,
                                                 fileNameLength, 0, &watcher);
  if (FAILED(result) || fileName == nullptr) return result;
  const DWORD status = watcher.status();
  if (status != 0 && (status < 200 || status >= 300)) {
    // An error page is no content item: it leaves the cache again.
    DeleteUrlCacheEntryA(address.c_str());
    return status == 404 ? INET_E_OBJECT_NOT_FOUND : INET_E_DOWNLOAD_FAILURE;
  }
  std::string ansi;
  const HRESULT converted = AnsiPathOf(path.data(), &ansi);
  if (FAILED(converted)) return converted;
  // A code page of two bytes a character can make the text longer.
  if (ansi.size() > fileNameLength) return E_OUTOFMEMORY;
  std::memcpy(fileName, ansi.data(), ansi.size());
  return result;
}

}  // namespace velmo
