// The test servers' socket layer on Winsock and WSAPoll, for the Windows
// tests under Wine (whose programs share the host's loopback). Winsock has
// no pipe to poll, so the stop signal is a loopback UDP socket that the
// raise sends one datagram to.
#include "tests/support/ServerSocket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <system_error>

namespace testsupport {
namespace net {
namespace {

// Carries the same traffic over Winsock, where errors come from WSAGetLastError and not from
// errno. A SocketLibrary must exist before any other call here and outlive the sockets, the stop
// signal's included. Connections are made non-blocking one by one, and callers wait before each
// transfer on the socket and the stop signal together. WouldBlock reads the thread's last error,
// so it must directly follow the call that failed.
[[noreturn]] void ThrowWsa(const std::string& what) {
  throw std::system_error(WSAGetLastError(), std::system_category(), what);
}

SOCKET Native(Socket socket) { return static_cast<SOCKET>(socket); }

// The address is put into network byte order as the port is. Listen replaces it with its own,
// while the stop signal keeps it.
sockaddr_in Loopback(uint16_t port) {
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return local;
}

}  // namespace

SocketLibrary::SocketLibrary() {
  WSADATA data;
  const int error = WSAStartup(MAKEWORD(2, 2), &data);
  // WSAStartup returns its error code directly, since WSAGetLastError cannot be relied on before
  // it has succeeded.
  if (error != 0) throw std::system_error(error, std::system_category(), "WSAStartup");
}

SocketLibrary::~SocketLibrary() { WSACleanup(); }

Socket Listen(const std::string& address, uint16_t port, uint16_t* bound) {
  sockaddr_in local = Loopback(port);
  if (inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) {
    throw std::system_error(WSAEINVAL, std::system_category(), "not an IPv4 address: " + address);
  }
  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) ThrowWsa("socket");
  // Windows lets SO_REUSEADDR bind a port that another socket listens on;
  // SO_EXCLUSIVEADDRUSE is the safe form of a test server's bind.
  const BOOL on = TRUE;
  setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
  if (bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || listen(s, 128) != 0) {
    // Saved before closesocket, which may change the last error.
    const int error = WSAGetLastError();
    closesocket(s);
    throw std::system_error(error, std::system_category(), "bind " + address);
  }
  int length = sizeof local;
  // Port 0 lets the system choose, so the port is read back from the bound socket.
  getsockname(s, reinterpret_cast<sockaddr*>(&local), &length);
  *bound = ntohs(local.sin_port);
  return static_cast<Socket>(s);
}

bool Accept(Socket listener, Socket* accepted) {
  const SOCKET s = accept(Native(listener), nullptr, nullptr);
  if (s == INVALID_SOCKET) return false;
  u_long nonBlocking = 1;
  // A socket that stayed blocking could hang its thread in a receive or send, out of the stop
  // signal's reach, so on failure the connection is given up.
  if (ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
    closesocket(s);
    return false;
  }
  *accepted = static_cast<Socket>(s);
  return true;
}

long Receive(Socket socket, char* buffer, std::size_t size) {
  // Winsock takes the length as an int, hence the cast. SOCKET_ERROR is -1, which matches the
  // failure value of the interface.
  return recv(Native(socket), buffer, static_cast<int>(size), 0);
}

long Send(Socket socket, const char* bytes, std::size_t size) {
  return send(Native(socket), bytes, static_cast<int>(size), 0);
}

bool WouldBlock() {
  const int error = WSAGetLastError();
  return error == WSAEWOULDBLOCK || error == WSAEINTR;
}

void Close(Socket socket, bool reset) {
  if (reset) {
    const linger abortive{1, 0};  // closesocket then sends RST instead of FIN
    // Lingering switched on with a time of 0 drops unsent data and makes the close abortive.
    setsockopt(Native(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abortive),
               sizeof abortive);
  }
  closesocket(Native(socket));
}

StopSignal::StopSignal() {
  const SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) ThrowWsa("socket");
  // Port 0 gives each signal a free port of its own, so several servers can run side by side.
  sockaddr_in local = Loopback(0);
  if (bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    const int error = WSAGetLastError();
    closesocket(s);
    throw std::system_error(error, std::system_category(), "bind the stop signal");
  }
  datagram_ = static_cast<Socket>(s);
}

StopSignal::~StopSignal() { closesocket(Native(datagram_)); }

void StopSignal::Raise() {
  sockaddr_in self{};
  int length = sizeof self;
  // The system chose the port at the bind, so the socket is asked for its own address, which is
  // then the target.
  getsockname(Native(datagram_), reinterpret_cast<sockaddr*>(&self), &length);
  const char stop = 1;
  // The datagram is never received, so the socket stays readable and the signal stays raised for
  // current and later waits.
  sendto(Native(datagram_), &stop, 1, 0, reinterpret_cast<sockaddr*>(&self), length);
}

StopSignal::Wake StopSignal::Wait(Socket socket, bool forWriting, int timeoutMs) const {
  // The stop signal is entry 0 and the caller's socket entry 1; the test below depends on this
  // order.
  WSAPOLLFD fds[2] = {{Native(datagram_), POLLRDNORM, 0},
                      {Native(socket), static_cast<SHORT>(forWriting ? POLLWRNORM : POLLRDNORM), 0}};
  const int ready = WSAPoll(fds, 2, timeoutMs);
  if (ready == 0) return Wake::kTimedOut;
  // Ready needs an event on the socket and none on the signal, so a stop wins when both come
  // together. A failed WSAPoll returns -1 and counts as stopped, which ends the caller's loop.
  return ready > 0 && fds[0].revents == 0 ? Wake::kReady : Wake::kStopped;
}

StopSignal::Wake StopSignal::Sleep(int timeoutMs) const {
  WSAPOLLFD stop = {Native(datagram_), POLLRDNORM, 0};
  // Only a full wait returns 0. The datagram or a failure gives another value and counts as
  // stopped.
  return WSAPoll(&stop, 1, timeoutMs) == 0 ? Wake::kTimedOut : Wake::kStopped;
}

}  // namespace net
}  // namespace testsupport
