// velmo-devserver under clients that hold connections: many connections
// trickling a request a byte at a time, and kept-alive connections left idle.
// Neither may make another client's request wait. Clients are told apart by
// address, so a second client connects from 127.0.0.2.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/DevServerProcess.h"

namespace {

using testsupport::DevServerProcess;

// Far beyond what a loopback answer takes; a test that needs it has failed.
constexpr int kGenerousMs = 30000;

// The server's bound of connections held by one client.
constexpr int kPerClient = 32;

std::string PageRequest(bool keepAlive) {
  return std::string("GET /help.asp HTTP/1.1\r\nHost: www.norvane.example\r\n") +
         (keepAlive ? "" : "Connection: close\r\n") + "\r\n";
}

// One client connection from a chosen loopback address.
class Connection {
 public:
  Connection(int port, const char* from) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in source{};
    source.sin_family = AF_INET;
    inet_pton(AF_INET, from, &source.sin_addr);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<uint16_t>(port));
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
        connect(fd_, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
      throw std::runtime_error(std::string("cannot connect from ") + from);
    }
  }
  ~Connection() { close(fd_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  int fd() const { return fd_; }
  bool Send(const std::string& bytes) const {
    return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  void EndSending() const { shutdown(fd_, SHUT_WR); }

  // The status of the next response, once it has arrived whole (its
  // Content-Length): 0 when the connection closes or stays silent first.
  int ReadResponse() {
    for (;;) {
      const std::size_t headEnd = received_.find("\r\n\r\n");
      if (headEnd != std::string::npos) {
        const std::size_t field = received_.find("Content-Length: ");
        const std::size_t length =
            field < headEnd ? std::strtoul(received_.c_str() + field + 16, nullptr, 10) : 0;
        if (received_.size() >= headEnd + 4 + length) {
          const int status = std::atoi(received_.c_str() + received_.find(' ') + 1);
          received_.erase(0, headEnd + 4 + length);
          return status;
        }
      }
      if (!ReadMore()) return 0;
    }
  }

  // Whether the server closes the connection, reading past anything it
  // still sends.
  bool ClosedByServer() {
    while (ReadMore()) {
    }
    return closed_;
  }

 private:
  bool ReadMore() {
    pollfd entry{fd_, POLLIN, 0};
    char buffer[4096];
    if (poll(&entry, 1, kGenerousMs) <= 0) return false;
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) {
      closed_ = true;
      return false;
    }
    received_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  const int fd_;
  std::string received_;
  bool closed_ = false;
};

int StatusOfOneRequest(int port, const char* from) {
  Connection connection(port, from);
  connection.Send(PageRequest(false));
  return connection.ReadResponse();
}

// Sends one more byte of a never-ending request head on each connection
// every second, until destroyed.
class Trickler {
 public:
  explicit Trickler(const std::vector<std::unique_ptr<Connection>>& connections)
      : thread_([this, &connections] {
          const std::string head = "GET /help.asp HTTP/1.1\r\nHost: a\r\nX-Pad: ";
          std::unique_lock<std::mutex> lock(mutex_);
          for (std::size_t i = 0;; ++i) {
            for (const auto& connection : connections) {
              connection->Send(i < head.size() ? head.substr(i, 1) : "a");
            }
            if (stop_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_; })) return;
          }
        }) {}
  ~Trickler() {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      stopping_ = true;
    }
    stop_.notify_one();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;
  std::thread thread_;
};

TEST(DevServerConnections, TricklingConnectionsOfOneClientLeaveTheOthersServed) {
  DevServerProcess server;
  constexpr int kTricklers = 80;
  std::vector<std::unique_ptr<Connection>> connections;
  for (int i = 0; i < kTricklers; ++i) {
    connections.push_back(std::make_unique<Connection>(server.port(), "127.0.0.1"));
  }
  Trickler trickler(connections);

  // The server holds as many of them as its bound lets one client hold, and
  // answers every other one with 503 at once.
  std::vector<pollfd> unanswered;
  for (const auto& connection : connections) unanswered.push_back({connection->fd(), POLLIN, 0});
  int refused = 0;
  while (refused < kTricklers - kPerClient &&
         poll(unanswered.data(), unanswered.size(), kGenerousMs) > 0) {
    for (std::size_t i = 0; i < unanswered.size(); ++i) {
      if (unanswered[i].fd < 0 || unanswered[i].revents == 0) continue;
      EXPECT_EQ(connections[i]->ReadResponse(), 503);
      unanswered[i].fd = -1;  // poll(2) skips it from now on
      ++refused;
    }
  }
  ASSERT_EQ(refused, kTricklers - kPerClient);
  std::vector<Connection*> held;
  for (std::size_t i = 0; i < unanswered.size(); ++i) {
    if (unanswered[i].fd >= 0) held.push_back(connections[i].get());
  }
  ASSERT_EQ(held.size(), static_cast<std::size_t>(kPerClient));

  // Another client is served; the trickling one is told at once that it has
  // too many connections.
  EXPECT_EQ(StatusOfOneRequest(server.port(), "127.0.0.2"), 200);
  EXPECT_EQ(StatusOfOneRequest(server.port(), "127.0.0.1"), 503);

  // Connections that end give their places back.
  for (Connection* connection : held) {
    connection->EndSending();
    EXPECT_TRUE(connection->ClosedByServer());
  }
  EXPECT_EQ(StatusOfOneRequest(server.port(), "127.0.0.1"), 200);
}

TEST(DevServerConnections, IdleConnectionsAreClosedAndKeptAliveOnesServeEachRequest) {
  DevServerProcess server;
  // Two requests on one kept-alive connection, each answered.
  Connection kept(server.port(), "127.0.0.1");
  ASSERT_TRUE(kept.Send(PageRequest(true)));
  EXPECT_EQ(kept.ReadResponse(), 200);
  ASSERT_TRUE(kept.Send(PageRequest(true) + PageRequest(true)));
  EXPECT_EQ(kept.ReadResponse(), 200);
  EXPECT_EQ(kept.ReadResponse(), 200) << "a request sent right behind another";

  // A client's whole share of connections, idle after a request or from the
  // start, is closed by the server after a few seconds.
  std::vector<std::unique_ptr<Connection>> idle;
  for (int i = 1; i < kPerClient; ++i) {
    idle.push_back(std::make_unique<Connection>(server.port(), "127.0.0.1"));
    if (i % 2 == 0) {
      ASSERT_TRUE(idle.back()->Send(PageRequest(true)));
      EXPECT_EQ(idle.back()->ReadResponse(), 200);
    }
  }
  EXPECT_TRUE(kept.ClosedByServer());
  for (auto& connection : idle) EXPECT_TRUE(connection->ClosedByServer());
  EXPECT_EQ(StatusOfOneRequest(server.port(), "127.0.0.1"), 200);
}

}  // namespace
