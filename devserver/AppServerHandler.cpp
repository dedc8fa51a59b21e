// Decodes a request, checks it in the order damaged, busy, type, user,
// sequence number, serves it and writes the reply body.
#include "devserver/AppServerHandler.h"

#include <httplib.h>

#include <ctime>
#include <exception>

#include "devserver/AccessLog.h"
#include "devserver/AppServerStore.h"
#include "devserver/RateLimiter.h"
#include "devserver/RequestMessage.h"
#include "velmo/VelmoBrowser.h"

namespace devserver {

// What Handle decides, before any encoding: Serve wraps the payload into the reply body and
// appends the note to the described header in the access log.
struct AppServerHandler::Answer {
  int status;  // 200, or 400 with a server code
  std::string payload;
  std::string note;
};

namespace {

constexpr int kStatusOk = 200;
constexpr int kStatusRefused = 400;
constexpr int kStatusServerError = 500;

const char* TypeName(uint32_t type) {
  switch (type) {
    case REQ_REGISTRATION: return "registration";
    case REQ_STATISTICS: return "statistics";
    case REQ_GUESS_SERVERS: return "guess";
    default: return "type";
  }
}

std::string Describe(const velmo::MessageHeader& header) {
  std::string text = TypeName(header.requestType);
  // The default name of TypeName doubles as the mark of an unknown type, which is then shown with
  // its number, as in "type=9".
  if (text == "type") text += "=" + std::to_string(header.requestType);
  return text + " user=" + std::to_string(header.userId) +
         " seq=" + std::to_string(header.sequence) +
         " payload=" + std::to_string(header.payloadLength);
}

std::string Join(const std::vector<std::string>& names) {
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : ",") + name;
  return joined;
}

// The default also catches codes without a case, so a new server code needs its own case here or
// the log calls it an unsupported type.
const char* CodeMeaning(int32_t code) {
  switch (code) {
    case kUnknownUser: return "unknown user";
    case kDamagedMessage: return "damaged message";
    case kSequenceNotIncreasing: return "sequence number already seen";
    case kBusy: return "busy";
    default: return "type not supported";
  }
}

}  // namespace

// The store and the limiter are kept as references and must outlive the handler.
AppServerHandler::AppServerHandler(AppServerStore& store, RateLimiter& limiter,
                                   std::vector<std::string> servers)
    : store_(store), limiter_(limiter), servers_(std::move(servers)) {}

void AppServerHandler::AddTo(HandlerRegistry& registry) {
  // The request address is the path followed by "?" and the message text.
  std::string path = velmo::kRequestPath;
  // Drops the trailing "?", because the registry is given the path alone and the message text
  // arrives as request.query.
  path.pop_back();
  // The lambda holds this, so the handler must stay alive and in place as long as the registry can
  // call it.
  registry.Add(path, [this](const RoutedRequest& request, httplib::Response& response) {
    Serve(request, response);
  });
}

// Expects a message that decoded undamaged. Exceptions are left to Serve, which turns them into a
// 500.
AppServerHandler::Answer AppServerHandler::Handle(const RequestMessage& message) {
  // A refusal carries its code as the payload. The cast keeps the bit pattern of a negative code,
  // so -3 travels as 0xFFFFFFFD.
  const auto refuse = [](int32_t code) {
    return Answer{kStatusRefused, LittleEndianBytes(static_cast<uint32_t>(code)),
                  "-> " + std::to_string(code) + " " + CodeMeaning(code)};
  };
  // Call this only for an admission other than kAccepted; whatever is not an unknown user is
  // reported as a sequence number already seen.
  const auto admitted = [&](Admission admission) {
    return admission == Admission::kUnknownUser ? refuse(kUnknownUser)
                                                : refuse(kSequenceNotIncreasing);
  };
  // Comes before any store call, so a request refused as busy leaves the store untouched and the
  // same sequence number can be sent again.
  if (!limiter_.Admit()) return refuse(kBusy);
  const velmo::MessageHeader& header = message.header;
  const int64_t now = std::time(nullptr);
  switch (header.requestType) {
    case REQ_REGISTRATION: {
      uint32_t userId = 0;
      const Admission admission =
          store_.Register(header.userId, header.sequence, message.payload, now, &userId);
      if (admission != Admission::kAccepted) return admitted(admission);
      return Answer{kStatusOk, LittleEndianBytes(userId), "-> new user " + std::to_string(userId)};
    }
    case REQ_STATISTICS: {
      int64_t stored = 0;
      const Admission admission =
          store_.AddStatistics(header.userId, header.sequence, message.payload, now, &stored);
      if (admission != Admission::kAccepted) return admitted(admission);
      // With stored at 12, both the reply and the log read "OK 12".
      const std::string ack = "OK " + std::to_string(stored);
      return Answer{kStatusOk, ack, "-> " + ack};
    }
    case REQ_GUESS_SERVERS: {
      // This request brings no data to keep, yet its user and sequence number still have to pass
      // the store's check.
      const Admission admission = store_.AdmitRequest(header.userId, header.sequence);
      if (admission != Admission::kAccepted) return admitted(admission);
      const std::string list = Join(servers_);
      return Answer{kStatusOk, list, "-> " + list};
    }
    default:
      // Reached after the limiter but before any store call, so user and sequence number are not
      // checked for such a type.
      return refuse(kTypeNotSupported);
  }
}

void AppServerHandler::Serve(const RoutedRequest& request, httplib::Response& response) {
  RequestMessage message;
  const TextVerdict verdict = DecodeRequestText(request.query, &message);
  // Ends with a 400 and no body, and the note leaves out the header fields that the other notes
  // describe.
  if (verdict == TextVerdict::kUndecodable) {
    response.status = kStatusRefused;
    NoteForAccessLog("undecodable message text");
    return;
  }
  Answer answer;
  // A damaged message skips Handle, so it neither asks the limiter nor reaches the store, but its
  // refusal is still encoded with the message's header below.
  if (verdict == TextVerdict::kDamaged) {
    answer = {kStatusRefused, LittleEndianBytes(static_cast<uint32_t>(kDamagedMessage)),
              "-> -3 damaged message"};
  } else {
    try {
      answer = Handle(message);
    } catch (const std::exception& e) {
      // No reply body is set here; the reason goes to the log only.
      response.status = kStatusServerError;
      NoteForAccessLog(Describe(message.header) + " -> store failed: " + e.what());
      return;
    }
  }
  std::string body;
  if (!EncodeReplyBody(message.header, answer.payload, &body)) {
    response.status = kStatusServerError;
    NoteForAccessLog(Describe(message.header) + " -> reply could not be encoded");
    return;
  }
  // Set only once the body is encoded, so a failed encoding cannot leave a 200 behind.
  response.status = answer.status;
  response.set_content(body, "application/octet-stream");
  NoteForAccessLog(Describe(message.header) + " " + answer.note);
}

}  // namespace devserver
