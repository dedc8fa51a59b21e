// The scripted HTTP server: one thread accepts, one thread per connection
// reads request heads and plays the scripts. Every wait also watches a stop
// signal, so the destructor ends stalls and delays at once. The sockets are
// those of tests/support/ServerSocket.h, on POSIX and on Winsock.
#include "tests/support/ScriptedServer.h"

namespace testsupport {
namespace {

// Plays prepared answers to HTTP clients and keeps what they sent. A Script is a list of steps
// built by chained calls; the acceptor thread gives each connection a thread running Serve, which
// reads a head, records it, takes the next script and carries out its steps. The mutex guards the
// queue, the default script, the records, the counters and the connection list, and a change that
// a waiting test may look for is followed by a notification. No socket wait happens under the
// mutex, so a stalled connection does not block the others.
const char* ReasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    // Other codes still get a phrase, so 503 gives "HTTP/1.1 503 Status".
    default: return "Status";
  }
}

}  // namespace

// Each entry of `headers` is a whole line without its line ending, which is added here. Head(204)
// gives "HTTP/1.1 204 No Content", its line ending and the blank line, with no Content-Length.
std::string Script::Head(int status, long long contentLength,
                         const std::vector<std::string>& headers) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + ReasonPhrase(status) + "\r\n";
  if (contentLength >= 0) head += "Content-Length: " + std::to_string(contentLength) + "\r\n";
  for (const std::string& header : headers) head += header + "\r\n";
  return head + "\r\n";
}

Script Script::Response(int status, const std::string& body,
                        const std::vector<std::string>& headers) {
  Script script;
  script.Send(Head(status, static_cast<long long>(body.size()), headers) + body);
  return script;
}

Script& Script::Send(std::string bytes) {
  ScriptStep step;
  step.kind = ScriptStep::Kind::Send;
  step.bytes = std::move(bytes);
  steps_.push_back(std::move(step));
  return *this;
}

Script& Script::SendInPieces(const std::string& body, size_t pieceSize, int delayMs) {
  // A body of 10 bytes with `pieceSize` 4 gives pieces of 4, 4 and 2 bytes with two delays between
  // them. An empty body adds no step. `pieceSize` must be above 0 for the offset to advance.
  for (size_t offset = 0; offset < body.size(); offset += pieceSize) {
    if (offset != 0) Delay(delayMs);
    Send(body.substr(offset, pieceSize));
  }
  return *this;
}

Script& Script::SendEndlessly(std::string block) {
  ScriptStep step;
  step.kind = ScriptStep::Kind::SendEndlessly;
  step.bytes = std::move(block);
  steps_.push_back(std::move(step));
  return *this;
}

Script& Script::Delay(int milliseconds) {
  ScriptStep step;
  step.kind = ScriptStep::Kind::Delay;
  step.delayMs = milliseconds;
  steps_.push_back(step);
  return *this;
}

Script& Script::Stall() {
  steps_.push_back(ScriptStep{ScriptStep::Kind::Stall, {}, 0});
  return *this;
}

Script& Script::Reset() {
  steps_.push_back(ScriptStep{ScriptStep::Kind::Reset, {}, 0});
  return *this;
}

Script& Script::Close() {
  steps_.push_back(ScriptStep{ScriptStep::Kind::Close, {}, 0});
  return *this;
}

ScriptedServer::ScriptedServer(const std::string& address, uint16_t port)
    : address_(address), default_(std::make_shared<const Script>(Script::Response(404, ""))) {
  // The socket listens before the thread starts, so a client may connect as soon as the
  // constructor returns. If Listen throws, there is no thread to join yet.
  listener_ = net::Listen(address, port, &port_);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

ScriptedServer::~ScriptedServer() {
  stop_.Raise();
  // The acceptor is joined first because it alone adds to and removes from live_; after that the
  // list can be walked without the mutex. Holding the mutex here would deadlock, since Serve takes
  // it before it ends.
  acceptor_.join();
  for (auto& connection : live_) connection->thread.join();
  net::Close(listener_);
}

void ScriptedServer::Enqueue(Script script) {
  std::lock_guard<std::mutex> guard(mutex_);
  queue_.push_back(std::make_shared<const Script>(std::move(script)));
}

void ScriptedServer::SetDefault(Script script) {
  std::lock_guard<std::mutex> guard(mutex_);
  default_ = std::make_shared<const Script>(std::move(script));
}

std::string ScriptedServer::Url() const {
  return "http://" + address_ + ":" + std::to_string(port_);
}

std::vector<std::string> ScriptedServer::Requests() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return requests_;
}

size_t ScriptedServer::ConnectionCount() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return connections_;
}

bool ScriptedServer::WaitForRequests(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // The count runs from the server's start, so requests that came before the call count too.
  return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

bool ScriptedServer::WaitForStalls(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // stalls_ never goes down, so a stall that has already ended still counts.
  return changed_.wait_for(lock, timeout, [&] { return stalls_ >= count; });
}

bool ScriptedServer::WaitForIdle(std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] {
    // Finished connections may stay in the list until they are reaped, so the flag is tested and
    // not the list's size. With no connections this is true at once.
    for (const auto& connection : live_) {
      if (!connection->finished) return false;
    }
    return true;
  });
}

bool ScriptedServer::Pause(int milliseconds) {
  return stop_.Sleep(milliseconds) == net::StopSignal::Wake::kTimedOut;
}

void ScriptedServer::AcceptLoop() {
  for (;;) {
    // No time limit: only a connection or the stop ends this wait.
    if (stop_.Wait(listener_, false) != net::StopSignal::Wake::kReady) return;
    net::Socket socket;
    if (!net::Accept(listener_, &socket)) continue;
    ReapFinished();
    std::lock_guard<std::mutex> guard(mutex_);
    ++connections_;
    live_.push_back(std::make_unique<Connection>());
    Connection* connection = live_.back().get();
    connection->socket = socket;
    // Serve gets a plain pointer, which stays valid because the object is freed only after its
    // thread is joined. The socket is set before the thread starts.
    connection->thread = std::thread([this, connection] { Serve(connection); });
  }
}

// Joins the threads of connections that have ended, so that a long run (a
// benchmark's thousands of requests) does not pile them up.
void ScriptedServer::ReapFinished() {
  std::list<std::unique_ptr<Connection>> finished;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    for (auto it = live_.begin(); it != live_.end();) {
      // Taken before the splice, after which `it` belongs to the other list and would lead the
      // loop there.
      auto next = std::next(it);
      if ((*it)->finished) finished.splice(finished.end(), live_, it);
      it = next;
    }
  }
  // Joined outside the mutex, so that tests and other connections are not held up meanwhile.
  for (auto& connection : finished) connection->thread.join();
}

std::shared_ptr<const Script> ScriptedServer::NextScript() {
  std::lock_guard<std::mutex> guard(mutex_);
  // The default script is handed out without being used up, while a queued one answers a single
  // request.
  if (queue_.empty()) return default_;
  std::shared_ptr<const Script> script = std::move(queue_.front());
  queue_.pop_front();
  return script;
}

bool ScriptedServer::ReadHead(net::Socket socket, std::string& buffer, std::string* head) {
  for (;;) {
    // The buffer is searched before any receive, because an earlier read may already have brought
    // in the next head. With "GET / HTTP/1.1", a blank line and "GE", the head takes 18 bytes and
    // "GE" stays for the next call.
    const size_t end = buffer.find("\r\n\r\n");
    if (end != std::string::npos) {
      *head = buffer.substr(0, end + 4);
      buffer.erase(0, end + 4);
      return true;
    }
    if (stop_.Wait(socket, false) != net::StopSignal::Wake::kReady) return false;
    char chunk[4096];
    const long n = net::Receive(socket, chunk, sizeof chunk);
    if (n < 0 && net::WouldBlock()) continue;
    // 0 means the peer closed; a head cut off by that is dropped and not recorded.
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(n));
  }
}

bool ScriptedServer::SendAll(net::Socket socket, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    if (stop_.Wait(socket, true) != net::StopSignal::Wake::kReady) return false;
    const long n = net::Send(socket, bytes.data() + sent, bytes.size() - sent);
    if (n < 0 && net::WouldBlock()) continue;
    if (n <= 0) return false;
    // A send may take only part: after 4 of 10 bytes, the next round offers the remaining 6.
    sent += static_cast<size_t>(n);
  }
  return true;
}

void ScriptedServer::Drain(net::Socket socket) {
  char sink[4096];
  // Reading on is how the client's close is noticed.
  while (stop_.Wait(socket, false) == net::StopSignal::Wake::kReady) {
    const long n = net::Receive(socket, sink, sizeof sink);
    if (n == 0 || (n < 0 && !net::WouldBlock())) return;
  }
}

void ScriptedServer::Serve(Connection* connection) {
  const net::Socket socket = connection->socket;
  bool reset = false;
  std::string buffer;
  std::string head;
  bool open = true;
  while (open && ReadHead(socket, buffer, &head)) {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      requests_.push_back(head);
    }
    changed_.notify_all();
    const std::shared_ptr<const Script> script = NextScript();
    for (const ScriptStep& step : script->steps()) {
      if (step.kind == ScriptStep::Kind::Send) {
        open = SendAll(socket, step.bytes);
      } else if (step.kind == ScriptStep::Kind::Delay) {
        open = Pause(step.delayMs);
      } else if (step.kind == ScriptStep::Kind::Stall ||
                 step.kind == ScriptStep::Kind::SendEndlessly) {
        {
          std::lock_guard<std::mutex> guard(mutex_);
          ++stalls_;
        }
        changed_.notify_all();
        if (step.kind == ScriptStep::Kind::Stall) {
          Drain(socket);
        } else {
          while (!step.bytes.empty() && SendAll(socket, step.bytes)) {
          }
        }
        open = false;
      } else {
        reset = step.kind == ScriptStep::Kind::Reset;
        open = false;
      }
      if (!open) break;
    }
  }
  net::Close(socket, reset);
  {
    std::lock_guard<std::mutex> guard(mutex_);
    connection->finished = true;
  }
  changed_.notify_all();
}

}  // namespace testsupport
