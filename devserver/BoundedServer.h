// velmo-devserver's HTTP server: cpp-httplib's request handling, with each
// connection served under two bounds, so that clients which trickle bytes or
// keep connections open cannot take every worker: a client (a peer address)
// holds a limited number of connections at once, and a connection that sends
// nothing for a few seconds before a request is closed.
#pragma once

#include <httplib.h>

#include <cstddef>
#include <ctime>

#include "devserver/ClientConnections.h"

namespace devserver {

class BoundedServer : public httplib::Server {
 public:
  // `connectionsPerClient` connections of one client are served at once; a
  // further one is answered 503 and closed. A connection idle for
  // `idleSeconds` before its first or next request is closed.
  BoundedServer(std::size_t connectionsPerClient, time_t idleSeconds);

  // cpp-httplib listens with a backlog of 5: with many clients connecting at
  // once the kernel drops their SYNs, and each retries only a second later.
  // Linux lets listen() on a listening socket set a new backlog.
  bool WidenBacklog();

 private:
  // cpp-httplib hands each accepted connection to this, on a worker.
  bool process_and_close_socket(socket_t sock) override;

  // The keep-alive loop of cpp-httplib, over a stream that stops waiting
  // when the server stops.
  bool ServeConnection(socket_t sock);

  const std::size_t connectionsPerClient_;
  ClientConnections clients_;
};

}  // namespace devserver
