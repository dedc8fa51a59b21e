// The test servers' socket layer on POSIX sockets and poll; the stop signal
// is a pipe.
#include "tests/support/ServerSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace testsupport {
namespace net {
namespace {

// Carries the server's traffic over POSIX sockets, with waiting kept apart from transferring.
// Callers first wait on a socket together with the stop pipe, then make one non-blocking call and
// ask WouldBlock whether a failure was only temporary. Since that answer comes from errno, it must
// be asked on the same thread before another call changes it. Setup failures throw, while failures
// on a connection are returned.
[[noreturn]] void ThrowErrno(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

// poll(2) on `fds`, again after a signal.
int PollRetrying(pollfd* fds, nfds_t count, int timeoutMs) {
  int ready = 0;
  do {
    ready = poll(fds, count, timeoutMs);
  } while (ready < 0 && errno == EINTR);
  return ready;
}

}  // namespace

SocketLibrary::SocketLibrary() = default;
SocketLibrary::~SocketLibrary() = default;

Socket Listen(const std::string& address, uint16_t port, uint16_t* bound) {
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  if (inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) {
    ThrowErrno(EINVAL, "not an IPv4 address: " + address);
  }
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) ThrowErrno(errno, "socket");
  const int on = 1;
  // Allows a bind to a fixed port while old connections on it are still in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || listen(fd, 128) != 0) {
    // Saved because close may change errno.
    const int error = errno;
    close(fd);
    ThrowErrno(error, "bind " + address);
  }
  socklen_t length = sizeof local;
  // With port 0 the system picks the port, and this call reads back which one.
  getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
  *bound = ntohs(local.sin_port);
  return fd;
}

bool Accept(Socket listener, Socket* accepted) {
  // Linux does not pass the listener's flags on to the accepted socket, so they are asked for
  // here.
  const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return false;
  *accepted = fd;
  return true;
}

long Receive(Socket socket, char* buffer, std::size_t size) {
  return static_cast<long>(recv(socket, buffer, size, 0));
}

long Send(Socket socket, const char* bytes, std::size_t size) {
  // MSG_NOSIGNAL: a client that went away fails the send instead of killing
  // the test with SIGPIPE.
  return static_cast<long>(send(socket, bytes, size, MSG_NOSIGNAL));
}

bool WouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }

void Close(Socket socket, bool reset) {
  if (reset) {
    const linger abortive{1, 0};  // close() then sends RST instead of FIN
    setsockopt(socket, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
  }
  close(socket);
}

StopSignal::StopSignal() {
  if (pipe2(pipe_, O_CLOEXEC) != 0) ThrowErrno(errno, "pipe2");
}

StopSignal::~StopSignal() {
  close(pipe_[0]);
  close(pipe_[1]);
}

void StopSignal::Raise() {
  // One byte is enough for all waiters: nobody reads it, so the pipe stays readable and later
  // waits end at once too.
  const char stop = 1;
  (void)!write(pipe_[1], &stop, 1);
}

StopSignal::Wake StopSignal::Wait(Socket socket, bool forWriting, int timeoutMs) const {
  pollfd fds[2] = {{pipe_[0], POLLIN, 0},
                   {socket, static_cast<short>(forWriting ? POLLOUT : POLLIN), 0}};
  const int ready = PollRetrying(fds, 2, timeoutMs);
  if (ready == 0) return Wake::kTimedOut;
  // The stop wins when both are ready. An error or hang-up on the socket counts as ready, and the
  // next receive or send then reports it. A failed poll counts as stopped, so callers leave their
  // loops.
  return ready > 0 && fds[0].revents == 0 ? Wake::kReady : Wake::kStopped;
}

StopSignal::Wake StopSignal::Sleep(int timeoutMs) const {
  pollfd stop = {pipe_[0], POLLIN, 0};
  return PollRetrying(&stop, 1, timeoutMs) == 0 ? Wake::kTimedOut : Wake::kStopped;
}

}  // namespace net
}  // namespace testsupport
