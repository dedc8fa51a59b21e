// Connections served under a per-client bound and an idle timeout. The
// keep-alive loop is cpp-httplib's own (at most keep_alive_max_count
// requests a connection), run over devserver::SocketStream.
#include "devserver/BoundedServer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "devserver/AccessLog.h"
#include "devserver/SocketStream.h"

namespace devserver {
namespace {

constexpr char kRefusalBody[] = "too many connections from this client\n";

// How long a refused client has to read its answer before the connection is
// closed: ample on loopback, and short, since the refusal holds a worker.
constexpr std::chrono::milliseconds kRefusalLinger(250);

// Answers 503 without reading the request, then reads and drops what the
// client sends until it closes or the linger time ends: closing with unread
// bytes would reset the connection (RFC 1122, 4.2.2.13) and could take the
// answer with it.
void Refuse(socket_t sock, const std::atomic<socket_t>& listening) {
  const std::string answer = std::string("HTTP/1.1 503 Service Unavailable\r\n") +
                             "Content-Type: text/plain\r\n" +
                             "Content-Length: " + std::to_string(sizeof kRefusalBody - 1) +
                             "\r\nRetry-After: 1\r\nConnection: close\r\n\r\n" + kRefusalBody;
  send(sock, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  shutdown(sock, SHUT_WR);
  const auto end = std::chrono::steady_clock::now() + kRefusalLinger;
  char discard[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !AwaitSocket(sock, POLLIN, left, listening)) return;
    if (recv(sock, discard, sizeof discard, MSG_DONTWAIT) <= 0) return;
  }
}

}  // namespace

BoundedServer::BoundedServer(std::size_t connectionsPerClient, time_t idleSeconds)
    : connectionsPerClient_(connectionsPerClient), clients_(connectionsPerClient) {
  set_keep_alive_timeout(idleSeconds);
}

bool BoundedServer::WidenBacklog() { return ::listen(svr_sock_.load(), SOMAXCONN) == 0; }

bool BoundedServer::process_and_close_socket(socket_t sock) {
  std::string client;
  int port = 0;
  PeerAddress(sock, &client, &port);
  bool served = false;
  if (clients_.Enter(client)) {
    served = ServeConnection(sock);
    clients_.Leave(client);
  } else {
    httplib::Request request;
    request.remote_addr = client;
    request.remote_port = port;
    httplib::Response response;
    response.status = 503;
    response.body = kRefusalBody;
    BeginAccessLogEntry();
    NoteForAccessLog("refused: this client holds " + std::to_string(connectionsPerClient_) +
                     " connections already");
    WriteAccessLog(request, response);
    Refuse(sock, svr_sock_);
  }
  shutdown(sock, SHUT_RDWR);
  close(sock);
  return served;
}

bool BoundedServer::ServeConnection(socket_t sock) {
  SocketStream stream(sock, svr_sock_,
                      std::chrono::seconds(read_timeout_sec_) +
                          std::chrono::microseconds(read_timeout_usec_),
                      std::chrono::seconds(write_timeout_sec_) +
                          std::chrono::microseconds(write_timeout_usec_));
  const std::chrono::seconds idle(keep_alive_timeout_sec_);
  bool ok = false;
  for (std::size_t left = keep_alive_max_count_; left > 0 && stream.WaitForBytes(idle); --left) {
    bool closed = false;
    ok = process_request(stream, left == 1, closed, nullptr);
    if (!ok || closed) break;
  }
  return ok;
}

}  // namespace devserver
