// Content items from a folder, with validators (RFC 9110 8.8) and
// conditional requests (RFC 9110 13.1).
#include "devserver/ContentHandler.h"

#include <fcntl.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <utility>

#include "devserver/AccessLog.h"
#include "devserver/QueryText.h"

namespace devserver {
namespace {

constexpr std::size_t kLongestName = 255;

// A slash is not in the set and a leading dot is refused, so neither a subfolder nor ".." can be
// named. Bytes of non-ASCII letters fail too.
bool IsPlainName(const std::string& name) {
  if (name.empty() || name.size() > kLongestName || name[0] == '.') return false;
  for (const char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                       (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    if (!plain) return false;
  }
  return true;
}

std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// rfind from position 0 tests the start of the tag only. W/"7" and "7" both come out as "7", which
// makes the comparison weak.
std::string WithoutWeakPrefix(const std::string& tag) {
  return tag.rfind("W/", 0) == 0 ? tag.substr(2) : tag;
}

std::string HttpDate(time_t when) {
  // gmtime_r fills the caller's own struct, so requests served on several threads share no buffer.
  // The day and month names from strftime follow the process locale; HTTP needs the English ones
  // of the "C" locale.
  tm parts{};
  gmtime_r(&when, &parts);
  char text[64];
  strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
  return text;
}

// An IMF-fixdate (RFC 9110 5.6.7); false for anything else.
bool ParseHttpDate(const std::string& text, time_t* when) {
  tm parts{};
  const char* end = strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &parts);
  // strptime returns null on a mismatch and otherwise the first unread character, so text after
  // "GMT" is refused as well. timegm then reads the fields as UTC, where mktime would apply the
  // local time zone.
  if (end == nullptr || *end != '\0') return false;
  *when = timegm(&parts);
  return true;
}

// Closes its descriptor on destruction.
struct FileDescriptor {
  explicit FileDescriptor(int descriptor) : fd(descriptor) {}
  ~FileDescriptor() {
    if (fd >= 0) close(fd);
  }
  // A copy would close the same number twice, and by the second time it may belong to another open
  // file.
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  const int fd;
};

// A read interrupted by a signal is tried again. On failure *bytes keeps what was read so far, so
// callers must drop it when this returns false.
bool ReadAll(int fd, std::string* bytes) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    bytes->append(buffer, static_cast<std::size_t>(n));
  }
}

const char* ContentTypeOf(const std::string& name) {
  static const std::pair<const char*, const char*> kTypes[] = {
      {".txt", "text/plain"},  {".html", "text/html"},       {".png", "image/png"},
      {".jpg", "image/jpeg"},  {".gif", "image/gif"},        {".zip", "application/zip"},
      {".xml", "application/xml"},
  };
  // The last dot decides, so "a.b.zip" is a zip. The comparison is case-sensitive: "A.PNG" gets
  // the fallback type, as does a name without a dot.
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos) {
    for (const auto& [extension, type] : kTypes) {
      if (name.compare(dot, std::string::npos, extension) == 0) return type;
    }
  }
  return "application/octet-stream";
}

}  // namespace

std::string ContentItemName(const std::string& query) {
  std::string name = QueryValue(query, "itemId").value_or("");
  // The apostrophes go only as a pair. A lone one is both front and back, hence the size test; it
  // stays in the name and IsPlainName refuses it.
  if (name.size() >= 2 && name.front() == '\'' && name.back() == '\'') {
    name = name.substr(1, name.size() - 2);
  }
  return IsPlainName(name) ? name : std::string();
}

bool EtagListMatches(const std::string& ifNoneMatch, const std::string& etag) {
  if (Trimmed(ifNoneMatch) == "*") return true;
  std::size_t start = 0;
  // Splits at commas, which suits the tags Serve builds, as they hold only digits and dashes
  // between the quotes. At the last element find returns npos, min turns that into the size, and
  // start then moves past the size and ends the loop.
  while (start <= ifNoneMatch.size()) {
    const std::size_t end = std::min(ifNoneMatch.find(',', start), ifNoneMatch.size());
    if (WithoutWeakPrefix(Trimmed(ifNoneMatch.substr(start, end - start))) ==
        WithoutWeakPrefix(etag)) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

ContentHandler::ContentHandler(std::string folder) : folder_(std::move(folder)) {}

void ContentHandler::AddTo(HandlerRegistry& registry) const {
  // The lambda keeps a pointer to this handler, which must therefore outlive the registry's use of
  // it.
  registry.Add("/content.asp", [this](const RoutedRequest& request, httplib::Response& response) {
    Serve(request, response);
  });
}

void ContentHandler::Serve(const RoutedRequest& request, httplib::Response& response) const {
  const std::string name = ContentItemName(request.query);
  if (name.empty()) {
    NoteForAccessLog("content: no plain item name");
    response.status = 400;
    response.set_content("itemId must name a file of the content folder\n", "text/plain");
    return;
  }
  // Only regular files directly in the folder. The item is opened once, not
  // following a symbolic link and not waiting on a FIFO, and everything
  // served (validators and body) comes from that descriptor, so nothing
  // swapped in under the name meanwhile is ever read.
  const FileDescriptor file(
      folder_.empty() ? -1
                      : open((folder_ + "/" + name).c_str(),
                             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat info {};
  // Opening a directory for reading succeeds, so the type has to be checked as well. fstat asks
  // the open descriptor and not the name, which may by now stand for another file.
  if (file.fd < 0 || fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    NoteForAccessLog("content " + name + ": not found");
    response.status = 404;
    response.set_content("no such item\n", "text/plain");
    return;
  }
  // A 1200-byte file changed half a second after 1700000000 gets "1200-1700000000-500000000". The
  // nanoseconds can tell apart two writes within one second that leave the size the same.
  const std::string etag = "\"" + std::to_string(info.st_size) + "-" +
                           std::to_string(info.st_mtim.tv_sec) + "-" +
                           std::to_string(info.st_mtim.tv_nsec) + "\"";
  const std::string lastModified = HttpDate(info.st_mtim.tv_sec);
  // Set before the revalidation check so that a 304 carries the validators as well as a 200.
  response.set_header("ETag", etag);
  response.set_header("Last-Modified", lastModified);

  // If-None-Match decides when present; If-Modified-Since only without it
  // (RFC 9110 13.1.3).
  bool unchanged = false;
  if (request.http.has_header("If-None-Match")) {
    unchanged = EtagListMatches(request.http.get_header_value("If-None-Match"), etag);
  } else if (request.http.has_header("If-Modified-Since")) {
    time_t since = 0;
    // A date that does not parse counts as no condition, and the whole item is sent. The
    // comparison uses whole seconds because an HTTP date has no fraction.
    unchanged = ParseHttpDate(request.http.get_header_value("If-Modified-Since"), &since) &&
                info.st_mtim.tv_sec <= since;
  }
  if (unchanged) {
    NoteForAccessLog("content " + name + ": not modified");
    response.status = 304;
    return;
  }
  std::string body;
  // The whole file is read before the status is chosen, so a failed read gives a 500 and not a
  // cut-off body under a 200.
  if (!ReadAll(file.fd, &body)) {
    NoteForAccessLog("content " + name + ": read failed");
    response.status = 500;
    return;
  }
  NoteForAccessLog("content " + name + ": " + std::to_string(body.size()) + " bytes");
  response.status = 200;
  response.set_content(body, ContentTypeOf(name));
}

}  // namespace devserver
