// Command-line options of velmo-devserver.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace devserver {

struct Options {
  std::string listenHost = "127.0.0.1";
  int listenPort = 0;                    // 0: a free port, chosen when binding
  std::string databasePath = ":memory:";  // SQLite; ":memory:" keeps nothing after exit
  std::vector<std::string> servers = {"app1.norvane.example", "app2.norvane.example"};
  uint32_t maxRequestsPerSecond = 0;  // application server requests; 0: no limit
  std::string contentFolder;          // the items of /content.asp; empty: none
  std::string portFile;               // where the address goes once listening; empty: none
  bool help = false;
};

extern const char* const kUsage;

// Parses argv[1..]; on failure returns false with a message in *error.
bool ParseOptions(int argc, char** argv, Options* options, std::string* error);

// "HOST:PORT" or "[V6HOST]:PORT"; the port 0 to 65535.
bool ParseListenAddress(const std::string& text, std::string* host, int* port);

}  // namespace devserver
