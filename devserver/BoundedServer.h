// velmo-devserver's HTTP server: cpp-httplib's request handling over
// connections that the server frames and bounds itself, so that neither a
// request hidden in another's body nor clients that trickle bytes or keep
// connections open can take the server from a well-behaved client:
// - each request is framed here first (RequestFraming), and cpp-httplib
//   reads that one message and nothing after it; a refused one is answered
//   and its connection closed, as is one after any 400;
// - a request must arrive whole within a deadline, and a connection that
//   sends nothing for a few seconds before a request is closed;
// - a full server sheds the connection that has waited longest for its
//   request (ConnectionTable); answering and closing cost the workers no
//   waiting (LingeringCloser).
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>

#include "devserver/ConnectionTable.h"
#include "devserver/LingeringCloser.h"
#include "devserver/RequestFraming.h"
#include "devserver/SocketStream.h"

namespace devserver {

struct ConnectionLimits {
  std::size_t connections;       // served at once; beyond, the longest waiting is shed
  std::chrono::seconds idle;     // before the first byte of a request
  std::chrono::seconds request;  // for a whole request, from when its wait begins
};

class BoundedServer : public httplib::Server {
 public:
  explicit BoundedServer(const ConnectionLimits& limits);

  // cpp-httplib listens with a backlog of 5: with many clients connecting at
  // once the kernel drops their SYNs, and each retries only a second later.
  // Linux lets listen() on a listening socket set a new backlog.
  bool WidenBacklog();

 private:
  // cpp-httplib hands each accepted connection to this, on a worker.
  bool process_and_close_socket(socket_t sock) override;

  // The keep-alive loop: at most keep_alive_max_count requests.
  bool ServeConnection(SocketStream& stream, ConnectionTable::Entry& entry);

  // Receives until the unread bytes hold one whole request: true when they
  // do, false when the connection ends instead (answered when the client had
  // begun a request).
  bool AwaitRequest(SocketStream& stream, const ConnectionTable::Entry& entry,
                    RequestFraming& framing);

  const ConnectionLimits limits_;
  ConnectionTable connections_;
  LingeringCloser closer_;
};

}  // namespace devserver
