// The slow page: headers now, the body after a bounded wait.
#include "devserver/SlowPageHandler.h"

#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "devserver/AccessLog.h"
#include "devserver/QueryText.h"

namespace devserver {
namespace {

// Sends a short body after a delay taken from the query. Serve sets the status and registers a
// content provider, which does the waiting when the server library asks for the body.
constexpr long kDefaultDelayMs = 10000;
constexpr long kLongestDelayMs = 60000;
constexpr char kBody[] = "done\n";

long DelayFrom(const std::string& query) {
  const std::optional<std::string> value = QueryValue(query, "ms");
  // Only a missing parameter gets the default. An empty or non-numeric value is read by strtol as
  // 0, so the body comes without delay.
  if (!value) return kDefaultDelayMs;
  const long delay = std::strtol(value->c_str(), nullptr, 10);
  // Values too large for long arrive as its maximum and are cut to 60000 too.
  return delay < 0 ? 0 : delay > kLongestDelayMs ? kLongestDelayMs : delay;
}

}  // namespace

void SlowPageHandler::AddTo(HandlerRegistry& registry) const {
  registry.Add("/slow.asp", [this](const RoutedRequest& request, httplib::Response& response) {
    Serve(request, response);
  });
}

void SlowPageHandler::Serve(const RoutedRequest& request, httplib::Response& response) const {
  const long delayMs = DelayFrom(request.query);
  NoteForAccessLog("slow page: body after " + std::to_string(delayMs) + " ms");
  response.status = 200;
  // The length, 5 bytes without the terminating zero, is announced up front. The delay is captured
  // by value because the provider runs after Serve has returned.
  response.set_content_provider(
      sizeof kBody - 1, "text/plain",
      [delayMs](std::size_t offset, std::size_t, httplib::DataSink& sink) {
        // Wait in short steps, so that a client that went away ends the wait.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs);
        while (std::chrono::steady_clock::now() < until) {
          if (!sink.is_writable()) return false;
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        sink.write(kBody + offset, sizeof kBody - 1 - offset);
        return true;
      });
}

}  // namespace devserver
