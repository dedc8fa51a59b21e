// The socket layer of the test servers, one interface over POSIX sockets
// (ServerSocketPosix.cpp) and Winsock (ServerSocketWinsock.cpp), so that the
// scripted server serves the Linux tests and the Windows tests under Wine
// alike. Only what a loopback TCP server needs: listen, accept, non-blocking
// receive and send, a close with FIN or RST, and waits that a stop ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace testsupport {
namespace net {

#if defined(_WIN32)
using Socket = std::uintptr_t;  // SOCKET
#else
using Socket = int;
#endif

// Brings the socket library up for the object's life (WSAStartup and
// WSACleanup on Windows, which count their calls; nothing on POSIX).
class SocketLibrary {
 public:
  SocketLibrary();
  ~SocketLibrary();
  SocketLibrary(const SocketLibrary&) = delete;
  SocketLibrary& operator=(const SocketLibrary&) = delete;
};

// A TCP socket listening on the IPv4 `address` at `port`, or at a free port
// when `port` is 0; `*bound` receives the port. Throws std::system_error.
Socket Listen(const std::string& address, uint16_t port, uint16_t* bound);

// The next connection, non-blocking; false when there was none after all.
bool Accept(Socket listener, Socket* accepted);

// Non-blocking I/O on an accepted socket: the byte count, 0 when the peer
// closed (Receive), or -1 on a failure; a -1 for which WouldBlock() is true
// only means "not now".
long Receive(Socket socket, char* buffer, std::size_t size);
long Send(Socket socket, const char* bytes, std::size_t size);
bool WouldBlock();

// Closes the socket with a FIN, or with a TCP reset (RST) when `reset`.
void Close(Socket socket, bool reset = false);

// A signal that every wait watches; raised once, it ends them all at once.
class StopSignal {
 public:
  StopSignal();  // throws std::system_error
  ~StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  void Raise();

  enum class Wake { kReady, kStopped, kTimedOut };
  // Waits until `socket` is ready for reading (or for writing), or has
  // failed; or until the signal is raised; or `timeoutMs` (-1: no limit).
  Wake Wait(Socket socket, bool forWriting, int timeoutMs = -1) const;
  // Waits `timeoutMs` unless the signal is raised first.
  Wake Sleep(int timeoutMs) const;

 private:
#if defined(_WIN32)
  Socket datagram_;  // a loopback UDP socket that the raise sends to itself
#else
  int pipe_[2] = {-1, -1};  // written once to raise; never read
#endif
};

}  // namespace net
}  // namespace testsupport
