// The dev server's access log: one readable line per request on stderr, with
// a note from the handler that served it (what the request was and what it
// got back).
#pragma once

#include <cstddef>
#include <string>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace devserver {

// Starts the entry of the request being served on this thread.
void BeginAccessLogEntry();

// Sets the note for the request being served on this thread; its log line
// takes it.
void NoteForAccessLog(std::string note);

// Writes the line of a request that a handler has answered, before
// cpp-httplib sends the response: whoever has the response finds its line in
// the log.
void LogServedRequest(const httplib::Request& request, const httplib::Response& response);

// Installed as the server's logger, which cpp-httplib calls on the serving
// thread after sending: writes the line of a request that no handler logged
// (one cpp-httplib refused itself, or one whose handler threw).
void WriteAccessLog(const httplib::Request& request, const httplib::Response& response);

// Text with every byte outside printable ASCII written as \xHH, cut to at
// most `limit` characters of the original with the omitted count noted.
std::string Printable(const std::string& text, std::size_t limit);

}  // namespace devserver
