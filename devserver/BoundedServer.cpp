// Connections framed, bounded and shed by the server itself, each served on a
// worker of cpp-httplib's pool with cpp-httplib's request handling.
#include "devserver/BoundedServer.h"

#include <sys/socket.h>

#include <string>
#include <string_view>

#include "devserver/AccessLog.h"
#include "devserver/RequestHead.h"

namespace devserver {
namespace {

// How long a closed connection's client has to read its last answer.
constexpr std::chrono::milliseconds kLinger(250);

// The response being written on this thread: whether cpp-httplib closes the
// connection after it anyway, and whether the server must.
struct ResponseClosing {
  bool closing = false;
  bool mustClose = false;
};
thread_local ResponseClosing* tResponseClosing = nullptr;

// Every answer of 400 closes its connection: after a message the server
// could not read, it cannot tell where the next one starts (RFC 9112, 6.3).
httplib::Server::HandlerResponse CloseAfterRefusals(const httplib::Request& request,
                                                    httplib::Response& response) {
  // An over-long request target is a message text the server cannot take:
  // it gets the protocol's refusal status, like any other undecodable text.
  if (response.status == 414) response.status = 400;
  ResponseClosing* const closing = tResponseClosing;
  if (response.status == 400 && closing != nullptr) {
    closing->mustClose = true;
    // cpp-httplib writes the field itself when it closes anyway.
    if (!closing->closing && request.get_header_value("Connection") != "close") {
      response.set_header("Connection", "close");
    }
  }
  return httplib::Server::HandlerResponse::Unhandled;
}

const char* ReasonPhrase(int status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 408:
      return "Request Timeout";
    case 413:
      return "Content Too Large";
    case 501:
      return "Not Implemented";
    default:
      return "Service Unavailable";
  }
}

// Logs an answer of the server's own and sends it without waiting: it is
// short, and the client's socket buffer takes it whole. `unread` holds what
// the client had sent of its request.
void Answer(socket_t sock, std::string_view unread, int status, const std::string& body,
            const std::string& note) {
  httplib::Request request;
  PeerAddress(sock, &request.remote_addr, &request.remote_port);
  std::string_view method;
  std::string_view target;
  std::string_view version;
  const std::size_t lineEnd = unread.find("\r\n");
  if (lineEnd != std::string_view::npos &&
      SplitRequestLine(unread.substr(0, lineEnd), &method, &target, &version)) {
    request.method = method;
    request.target = target;
    request.version = version;
  }
  httplib::Response response;
  response.status = status;
  response.body = body;
  BeginAccessLogEntry();
  NoteForAccessLog(note);
  WriteAccessLog(request, response);

  std::string answer =
      "HTTP/1.1 " + std::to_string(status) + " " + ReasonPhrase(status) +
      "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  if (status == 503) answer += "Retry-After: 1\r\n";
  answer += "Connection: close\r\n\r\n" + body;
  send(sock, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

}  // namespace

BoundedServer::BoundedServer(const ConnectionLimits& limits)
    : limits_(limits), connections_(limits.connections), closer_(kLinger) {
  set_keep_alive_timeout(limits.idle.count());
  set_error_handler(HandlerWithResponse(CloseAfterRefusals));
}

bool BoundedServer::WidenBacklog() { return ::listen(svr_sock_.load(), SOMAXCONN) == 0; }

bool BoundedServer::process_and_close_socket(socket_t sock) {
  ConnectionTable::Entry entry;
  bool served = false;
  if (connections_.Enter(&entry)) {
    SocketStream stream(
        sock, svr_sock_, entry.shed,
        std::chrono::seconds(write_timeout_sec_) + std::chrono::microseconds(write_timeout_usec_));
    served = ServeConnection(stream, entry);
    connections_.Leave(&entry);
  } else {
    Answer(sock, {}, 503, "the server is busy: retry\n",
           "refused: all " + std::to_string(limits_.connections) +
               " connections are serving requests");
  }
  closer_.Close(sock);
  return served;
}

bool BoundedServer::ServeConnection(SocketStream& stream, ConnectionTable::Entry& entry) {
  bool ok = false;
  for (std::size_t left = keep_alive_max_count_; left > 0; --left) {
    RequestFraming framing;
    if (!AwaitRequest(stream, entry, framing)) break;
    if (!connections_.StartServing(&entry)) {
      Answer(stream.socket(), stream.Unread(), 503, "the server is full: retry\n",
             "shed: the server is full and this connection waited longest");
      break;
    }
    ResponseClosing closing{left == 1, false};
    tResponseClosing = &closing;
    stream.OfferRequest(framing.messageSize());
    bool closed = false;
    ok = process_request(stream, left == 1, closed, nullptr);
    tResponseClosing = nullptr;
    stream.DropRequest();
    if (!ok || closed || closing.mustClose) break;
    connections_.StartWaiting(&entry);
  }
  return ok;
}

bool BoundedServer::AwaitRequest(SocketStream& stream, const ConnectionTable::Entry& entry,
                                 RequestFraming& framing) {
  const auto start = std::chrono::steady_clock::now();
  const auto idleEnd = start + limits_.idle;
  const auto end = start + limits_.request;
  for (;;) {
    const RequestFraming::Progress progress = framing.Scan(stream.Unread());
    if (progress == RequestFraming::Progress::kComplete) return true;
    if (progress == RequestFraming::Progress::kRefused) {
      Answer(stream.socket(), stream.Unread(), framing.status(), framing.reason() + "\n",
             "refused: " + framing.reason());
      return false;
    }
    const SocketStream::Receipt receipt =
        stream.Receive(stream.Unread().empty() && idleEnd < end ? idleEnd : end);
    if (receipt == SocketStream::Receipt::kBytes) continue;
    // Bytes of a request have come: it gets an answer, not a silent close.
    const bool begun = !stream.Unread().empty();
    if (begun && receipt == SocketStream::Receipt::kTimedOut) {
      const std::string limit = std::to_string(limits_.request.count()) + " s";
      Answer(stream.socket(), stream.Unread(), 408,
             "the request did not arrive within " + limit + "\n",
             "refused: the request did not arrive whole within " + limit);
    } else if (begun && entry.shed) {
      Answer(stream.socket(), stream.Unread(), 503, "the server is full: retry\n",
             "shed: the server is full and this connection waited longest");
    }
    return false;
  }
}

}  // namespace devserver
