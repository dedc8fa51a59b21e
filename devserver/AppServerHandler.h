// The application server: GET /dezuruvuvadeda.dll?TEXT with registration,
// statistics and server-guess requests, answered in the message form of the
// request exchange.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "devserver/HandlerRegistry.h"

namespace devserver {

class AppServerStore;
class RateLimiter;
struct RequestMessage;

// Server codes, each the 4-byte payload of a status-400 reply.
enum ServerCode : int32_t {
  kUnknownUser = -2,
  kDamagedMessage = -3,
  kSequenceNotIncreasing = -5,
  kBusy = -6,
  kTypeNotSupported = -7,
};

class AppServerHandler {
 public:
  AppServerHandler(AppServerStore& store, RateLimiter& limiter, std::vector<std::string> servers);

  void Serve(const RoutedRequest& request, httplib::Response& response);

  // Registers Serve for the application server path.
  void AddTo(HandlerRegistry& registry);

 private:
  struct Answer;
  Answer Handle(const RequestMessage& message);

  AppServerStore& store_;
  RateLimiter& limiter_;
  const std::vector<std::string> servers_;
};

}  // namespace devserver
