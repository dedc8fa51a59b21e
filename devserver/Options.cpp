// Parses velmo-devserver's options.
#include "devserver/Options.h"

#include <cerrno>
#include <cstdlib>

namespace devserver {

const char* const kUsage =
    "usage: velmo-devserver [--listen ADDR:PORT] [--db PATH] [--servers LIST] [--max-rps N]\n"
    "                       [--content-dir DIR] [--port-file FILE]\n"
    "\n"
    "A local stand-in for the product's application server.\n"
    "\n"
    "  --listen ADDR:PORT  address to listen on (default 127.0.0.1:0, a free port);\n"
    "                      the address is printed on stdout once the server listens\n"
    "  --db PATH           SQLite database of users and statistics (default: in memory)\n"
    "  --servers LIST      comma-separated host names of the server-guess answer\n"
    "  --max-rps N         answer 'busy' (-6) beyond N application server requests\n"
    "                      per second (default 0: no limit)\n"
    "  --content-dir DIR   the files that /content.asp?itemId='NAME' serves\n"
    "                      (default: none, every item is missing)\n"
    "  --port-file FILE    once the server listens, write its address to FILE\n"
    "                      (replaced in one step, so a reader never sees it half\n"
    "                      written); removed again when the server stops\n"
    "\n"
    "Stops on SIGINT or SIGTERM. One access-log line per request goes to stderr.\n";

namespace {

bool ParseUnsigned(const std::string& text, unsigned long long max, unsigned long long* value) {
  // strtoull itself would skip leading blanks and accept a sign, turning "-1" into a huge number;
  // requiring a digit first rules both out.
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long parsed = std::strtoull(text.c_str(), &end, 10);
  // errno catches numbers too large for the type, and the end check catches trailing text such as
  // "80x". The output is written only after all checks pass.
  if (errno != 0 || *end != '\0' || parsed > max) return false;
  *value = parsed;
  return true;
}

bool ParseServerList(const std::string& text, std::vector<std::string>* servers) {
  // Drops the default names, so a given list replaces them rather than adding to them.
  servers->clear();
  std::size_t start = 0;
  // The bound includes the size itself so that a trailing comma is noticed: "a," leaves start at
  // 2, the name there is empty, and the list is refused.
  while (start <= text.size()) {
    const std::size_t comma = text.find(',', start);
    const std::size_t end = comma == std::string::npos ? text.size() : comma;
    const std::string name = text.substr(start, end - start);
    if (name.empty() || name.find_first_of(" \t\r\n") != std::string::npos) return false;
    servers->push_back(name);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return !servers->empty();
}

}  // namespace

bool ParseListenAddress(const std::string& text, std::string* host, int* port) {
  // The last colon separates the port, since an IPv6 host has colons of its own: "[::1]:8080"
  // splits into "[::1]" and "8080", and the host is stored as "::1".
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  std::string name = text.substr(0, colon);
  if (name.front() == '[') {
    // Fewer than three characters would be "[]" or a lone bracket, with no host inside.
    if (name.size() < 3 || name.back() != ']') return false;
    name = name.substr(1, name.size() - 2);
  } else if (name.find(':') != std::string::npos) {
    return false;  // an IPv6 address needs its brackets
  }
  unsigned long long number = 0;
  if (!ParseUnsigned(text.substr(colon + 1), 65535, &number)) return false;
  *host = name;
  *port = static_cast<int>(number);
  return true;
}

bool ParseOptions(int argc, char** argv, Options* options, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "-h" || option == "--help") {
      options->help = true;
      continue;
    }
    if (option != "--listen" && option != "--db" && option != "--servers" &&
        option != "--max-rps" && option != "--content-dir" && option != "--port-file") {
      *error = "unknown option '" + option + "'";
      return false;
    }
    if (i + 1 >= argc) {
      *error = option + " needs a value";
      return false;
    }
    const std::string value = argv[++i];
    unsigned long long number = 0;
    if (option == "--listen" && !ParseListenAddress(value, &options->listenHost, &options->listenPort)) {
      *error = "--listen expects ADDR:PORT, not '" + value + "'";
      return false;
    }
    if (option == "--db") {
      if (value.empty()) {
        *error = "--db needs a path";
        return false;
      }
      options->databasePath = value;
    }
    if (option == "--servers" && !ParseServerList(value, &options->servers)) {
      *error = "--servers expects host names separated by commas, not '" + value + "'";
      return false;
    }
    if (option == "--content-dir") {
      if (value.empty()) {
        *error = "--content-dir needs a folder";
        return false;
      }
      options->contentFolder = value;
    }
    if (option == "--port-file") {
      if (value.empty()) {
        *error = "--port-file needs a file name";
        return false;
      }
      options->portFile = value;
    }
    if (option == "--max-rps") {
      if (!ParseUnsigned(value, 1000000000ull, &number)) {
        *error = "--max-rps expects a number of requests per second, not '" + value + "'";
        return false;
      }
      options->maxRequestsPerSecond = static_cast<uint32_t>(number);
    }
  }
  return true;
}

}  // namespace devserver
