// A scripted HTTP server for tests and benchmarks: it listens on a loopback
// address, records the exact bytes of every request head, and answers each
// request with a script of raw sends, delays, a stall, a reset or a close.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ServerSocket.h"

namespace testsupport {

struct ScriptStep {
  enum class Kind { Send, SendEndlessly, Delay, Stall, Reset, Close };
  Kind kind = Kind::Send;
  std::string bytes;  // Send, SendEndlessly
  int delayMs = 0;    // Delay
};

// The answer to one request. A script that ends without Reset or Close
// leaves the connection open for the next request (keep-alive).
class Script {
 public:
  // A status line and headers ending in the blank line. With
  // `contentLength` >= 0, a Content-Length header comes first.
  static std::string Head(int status, long long contentLength = -1,
                          const std::vector<std::string>& headers = {});
  // A whole response: head with Content-Length, then the body.
  static Script Response(int status, const std::string& body,
                         const std::vector<std::string>& headers = {});

  Script& Send(std::string bytes);
  // Sends `body` in pieces of `pieceSize` bytes with `delayMs` between them.
  Script& SendInPieces(const std::string& body, size_t pieceSize, int delayMs);
  // Sends `block` over and over, as fast as the client takes it, until the
  // client closes the connection or the server stops: a body without end.
  Script& SendEndlessly(std::string block);
  Script& Delay(int milliseconds);
  // Sends nothing more and keeps the connection open until the client closes
  // it or the server stops.
  Script& Stall();
  // Ends the connection with a TCP reset (RST).
  Script& Reset();
  // Ends the connection normally (FIN).
  Script& Close();

  const std::vector<ScriptStep>& steps() const { return steps_; }

 private:
  std::vector<ScriptStep> steps_;
};

class ScriptedServer {
 public:
  // Listens on `address` at `port`, or on a free port when `port` is 0; it is
  // accepting when the constructor returns. Throws std::system_error when the
  // address cannot be bound.
  explicit ScriptedServer(const std::string& address = "127.0.0.1", uint16_t port = 0);
  // Stops: ends every delay and stall, closes every connection.
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  // Answers the next request without a script of its own with `script`.
  void Enqueue(Script script);
  // Answers requests once the queue is empty; at first a 404 with no body.
  void SetDefault(Script script);

  const std::string& address() const { return address_; }
  uint16_t port() const { return port_; }
  // "http://ADDRESS:PORT", for http_proxy.
  std::string Url() const;

  // The head of every request so far (up to and including the blank line),
  // in arrival order.
  std::vector<std::string> Requests() const;
  size_t ConnectionCount() const;
  // Wait until that many requests have arrived, or connections have reached
  // a Stall or SendEndlessly step; false when `timeout` passed first.
  bool WaitForRequests(size_t count, std::chrono::milliseconds timeout) const;
  bool WaitForStalls(size_t count, std::chrono::milliseconds timeout) const;
  // Waits until every connection so far has ended.
  bool WaitForIdle(std::chrono::milliseconds timeout) const;

 private:
  struct Connection {
    net::Socket socket = 0;
    std::thread thread;
    bool finished = false;  // guarded by mutex_
  };

  void AcceptLoop();
  void Serve(Connection* connection);
  // Reads one request head into `head`; false when the peer closed or the
  // server stops.
  bool ReadHead(net::Socket socket, std::string& buffer, std::string* head);
  // Sends all of `bytes`; false on a failure or a stop.
  bool SendAll(net::Socket socket, const std::string& bytes);
  // Reads and drops what the client sends until it closes or the server
  // stops.
  void Drain(net::Socket socket);
  // Waits `milliseconds`; false when the server stops first.
  bool Pause(int milliseconds);
  std::shared_ptr<const Script> NextScript();
  void ReapFinished();

  net::SocketLibrary library_;
  std::string address_;
  uint16_t port_ = 0;
  net::Socket listener_ = 0;
  net::StopSignal stop_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  // Shared, so that a large default answer is not copied for each request.
  std::deque<std::shared_ptr<const Script>> queue_;
  std::shared_ptr<const Script> default_;
  std::vector<std::string> requests_;
  size_t connections_ = 0;
  size_t stalls_ = 0;
  std::list<std::unique_ptr<Connection>> live_;
  std::thread acceptor_;
};

}  // namespace testsupport
