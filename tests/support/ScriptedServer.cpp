// The scripted HTTP server: one thread accepts, one thread per connection
// reads request heads and plays the scripts. Every wait also watches a stop
// pipe, so the destructor ends stalls and delays at once.
#include "tests/support/ScriptedServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace testsupport {
namespace {

const char* ReasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

[[noreturn]] void ThrowErrno(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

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
  for (size_t offset = 0; offset < body.size(); offset += pieceSize) {
    if (offset != 0) Delay(delayMs);
    Send(body.substr(offset, pieceSize));
  }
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
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  if (inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) {
    throw std::system_error(EINVAL, std::generic_category(), "not an IPv4 address: " + address);
  }
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) ThrowErrno("socket");
  const int on = 1;
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (bind(listenFd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      listen(listenFd_, 128) != 0) {
    const int error = errno;
    close(listenFd_);
    throw std::system_error(error, std::generic_category(), "bind " + address);
  }
  socklen_t length = sizeof local;
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&local), &length);
  port_ = ntohs(local.sin_port);
  if (pipe2(stopPipe_, O_CLOEXEC) != 0) {
    close(listenFd_);
    ThrowErrno("pipe2");
  }
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

ScriptedServer::~ScriptedServer() {
  const char stop = 1;
  (void)!write(stopPipe_[1], &stop, 1);
  acceptor_.join();
  for (auto& connection : live_) connection->thread.join();
  close(listenFd_);
  close(stopPipe_[0]);
  close(stopPipe_[1]);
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
  return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

bool ScriptedServer::WaitForStalls(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return stalls_ >= count; });
}

bool ScriptedServer::WaitForIdle(std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] {
    for (const auto& connection : live_) {
      if (!connection->finished) return false;
    }
    return true;
  });
}

bool ScriptedServer::WaitFor(int fd, short events) {
  pollfd fds[2] = {{stopPipe_[0], POLLIN, 0}, {fd, events, 0}};
  for (;;) {
    const int ready = poll(fds, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0 && fds[0].revents == 0;
  }
}

bool ScriptedServer::Pause(int milliseconds) {
  pollfd stop = {stopPipe_[0], POLLIN, 0};
  int ready = 0;
  do {
    ready = poll(&stop, 1, milliseconds);
  } while (ready < 0 && errno == EINTR);
  return ready == 0;
}

void ScriptedServer::AcceptLoop() {
  for (;;) {
    if (!WaitFor(listenFd_, POLLIN)) return;
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ReapFinished();
    std::lock_guard<std::mutex> guard(mutex_);
    ++connections_;
    live_.push_back(std::make_unique<Connection>());
    Connection* connection = live_.back().get();
    connection->fd = fd;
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
      auto next = std::next(it);
      if ((*it)->finished) finished.splice(finished.end(), live_, it);
      it = next;
    }
  }
  for (auto& connection : finished) connection->thread.join();
}

std::shared_ptr<const Script> ScriptedServer::NextScript() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (queue_.empty()) return default_;
  std::shared_ptr<const Script> script = std::move(queue_.front());
  queue_.pop_front();
  return script;
}

bool ScriptedServer::ReadHead(int fd, std::string& buffer, std::string* head) {
  for (;;) {
    const size_t end = buffer.find("\r\n\r\n");
    if (end != std::string::npos) {
      *head = buffer.substr(0, end + 4);
      buffer.erase(0, end + 4);
      return true;
    }
    if (!WaitFor(fd, POLLIN)) return false;
    char chunk[4096];
    const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(n));
  }
}

bool ScriptedServer::SendAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    if (!WaitFor(fd, POLLOUT)) return false;
    const ssize_t n =
        send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

void ScriptedServer::Serve(Connection* connection) {
  const int fd = connection->fd;
  bool reset = false;
  std::string buffer;
  std::string head;
  bool open = true;
  while (open && ReadHead(fd, buffer, &head)) {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      requests_.push_back(head);
    }
    changed_.notify_all();
    const std::shared_ptr<const Script> script = NextScript();
    for (const ScriptStep& step : script->steps()) {
      if (step.kind == ScriptStep::Kind::Send) {
        open = SendAll(fd, step.bytes);
      } else if (step.kind == ScriptStep::Kind::Delay) {
        open = Pause(step.delayMs);
      } else if (step.kind == ScriptStep::Kind::Stall) {
        {
          std::lock_guard<std::mutex> guard(mutex_);
          ++stalls_;
        }
        changed_.notify_all();
        char sink[4096];
        while (WaitFor(fd, POLLIN) && recv(fd, sink, sizeof sink, 0) > 0) {
        }
        open = false;
      } else {
        reset = step.kind == ScriptStep::Kind::Reset;
        open = false;
      }
      if (!open) break;
    }
  }
  if (reset) {
    const linger abortive{1, 0};  // close() then sends RST instead of FIN
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
  }
  close(fd);
  {
    std::lock_guard<std::mutex> guard(mutex_);
    connection->finished = true;
  }
  changed_.notify_all();
}

}  // namespace testsupport
