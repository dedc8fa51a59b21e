// The connections that each client (a peer address) holds open at once, with
// a bound, so that one client cannot take every worker of the server.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <string>

namespace devserver {

class ClientConnections {
 public:
  explicit ClientConnections(std::size_t perClient);

  // Counts one more connection of `client`; false, counting nothing, when
  // the client holds its bound already.
  bool Enter(const std::string& client);
  // Ends a connection that Enter counted.
  void Leave(const std::string& client);

 private:
  const std::size_t perClient_;
  std::mutex mutex_;
  std::map<std::string, std::size_t> held_;  // only clients holding one or more
};

}  // namespace devserver
