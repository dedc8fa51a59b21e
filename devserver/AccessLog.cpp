// Formats and writes access-log lines; one write per line, so lines of
// concurrent requests never interleave.
#include "devserver/AccessLog.h"

#include <httplib.h>

#include <cstdio>
#include <ctime>
#include <mutex>

namespace devserver {
namespace {

constexpr std::size_t kTargetLimit = 160;

// One note for each thread, so requests served at the same time cannot take each other's. The
// reference lets callers both set and clear it.
std::string& ThreadNote() {
  thread_local std::string note;
  return note;
}

// gmtime_r fills a local struct; gmtime would share one between threads, and this runs before
// WriteLine takes its lock.
std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

// Set by LogServedRequest and taken back by WriteAccessLog, which works only because both run on
// the serving thread.
bool& ThreadLogged() {
  thread_local bool logged = false;
  return logged;
}

void WriteLine(const httplib::Request& request, const httplib::Response& response) {
  // cpp-httplib fills in the peer only for requests it could parse.
  const std::string peer = request.remote_addr.empty()
                               ? std::string("-")
                               : request.remote_addr + ":" + std::to_string(request.remote_port);
  std::string line = UtcNow() + " " + peer + " \"";
  if (request.method.empty()) {
    line += "-";
  } else {
    line += Printable(request.method, 16) + " " + Printable(request.target, kTargetLimit) + " " +
            Printable(request.version, 16);
  }
  // A handler that leaves the status unset gets cpp-httplib's 200; a body
  // from a content provider is not in `body`.
  const int status = response.status == -1 ? 200 : response.status;
  const std::size_t size = response.content_provider_ ? response.content_length_ : response.body.size();
  line += "\" " + std::to_string(status) + " " + std::to_string(size);
  std::string& note = ThreadNote();
  if (!note.empty()) line += " " + note;
  // Without this, a later request on the same thread that never reaches BeginAccessLogEntry would
  // be logged with this note.
  note.clear();
  line += "\n";

  // The line is complete by now, so the lock is held only for the write and the flush.
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

// Quotes and backslashes are escaped too, so a request cannot close the quoted field of its log
// line: a"b becomes a\x22b. The limit counts input bytes, and an escaped byte takes four
// characters. With a limit of 160, a text of 200 bytes ends in "...(40 more bytes)".
std::string Printable(const std::string& text, std::size_t limit) {
  std::string out;
  const std::size_t shown = text.size() < limit ? text.size() : limit;
  for (std::size_t i = 0; i < shown; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
      out += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    }
  }
  if (shown < text.size()) out += "...(" + std::to_string(text.size() - shown) + " more bytes)";
  return out;
}

// A thread serves many requests, so what the last one left behind has to go before a handler runs.
void BeginAccessLogEntry() {
  ThreadNote().clear();
  ThreadLogged() = false;
}

void NoteForAccessLog(std::string note) { ThreadNote() = std::move(note); }

void LogServedRequest(const httplib::Request& request, const httplib::Response& response) {
  WriteLine(request, response);
  ThreadLogged() = true;
}

void WriteAccessLog(const httplib::Request& request, const httplib::Response& response) {
  // The handler's line is already out. Clearing the flag lets the next request on this thread be
  // logged even if no handler sees it.
  if (ThreadLogged()) {
    ThreadLogged() = false;
    return;
  }
  WriteLine(request, response);
}

}  // namespace devserver
