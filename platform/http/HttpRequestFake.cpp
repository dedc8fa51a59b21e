// The HTTP client's operations answered from the script of HttpRequestFake.h.
#include "platform/http/HttpRequestFake.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/http/HttpRequest.h"
#include "platform/http/InternetException.h"

namespace fake {
namespace {

struct FakeState {
  HttpScript script;
  std::vector<int> closeCounts;
};

FakeState& State() {
  static FakeState state;
  return state;
}

// Whether `step` gives no result; throws when it fails on the network.
bool NoResultAt(HttpStep step) {
  const HttpScript& script = State().script;
  if (script.failure == HttpFailure::kNone || script.step != step) return false;
  if (script.failure == HttpFailure::kNetworkError) {
    throw velmo::InternetException(script.networkError, "scripted network failure");
  }
  return true;
}

// Each object counts its closes in the state, by the order it was made in.
class Counted {
 protected:
  Counted() : index_(State().closeCounts.size()) { State().closeCounts.push_back(0); }
  void CountClose() noexcept { ++State().closeCounts[index_]; }

 private:
  size_t index_;
};

class FakeRequest final : public velmo::HttpRequest, Counted {
 public:
  void AddRequestHeader(const std::string&, const std::string&) override {}
  bool Send() override { return !NoResultAt(HttpStep::kSend); }
  bool QueryInfoStatusCode(uint32_t* status) override {
    if (NoResultAt(HttpStep::kQueryStatus)) return false;
    *status = State().script.status;
    return true;
  }
  bool QueryInfoContentLength(uint64_t*) override { return false; }
  bool QueryInfoHeader(const std::string&, std::string*) override { return false; }
  uint32_t Read(void* buffer, uint32_t count) override {
    if (NoResultAt(HttpStep::kRead)) return 0;
    const std::string& body = State().script.body;
    const size_t taken = std::min<size_t>(count, body.size() - offset_);
    std::memcpy(buffer, body.data() + offset_, taken);
    offset_ += taken;
    return static_cast<uint32_t>(taken);
  }
  void Close() noexcept override { CountClose(); }

 private:
  size_t offset_ = 0;
};

class FakeConnection final : public velmo::HttpConnection, Counted {
 public:
  std::shared_ptr<velmo::HttpRequest> OpenGetRequest(const std::string&,
                                                     const std::vector<std::string>&,
                                                     const std::string&, uint32_t) override {
    if (NoResultAt(HttpStep::kOpenRequest)) return nullptr;
    return std::make_shared<FakeRequest>();
  }
  void Close() noexcept override { CountClose(); }
};

class FakeSession final : public velmo::InternetSession, Counted {
 public:
  std::shared_ptr<velmo::HttpConnection> GetHttpConnection(const std::string&,
                                                           uint16_t) override {
    if (NoResultAt(HttpStep::kGetConnection)) return nullptr;
    return std::make_shared<FakeConnection>();
  }
  void Close() noexcept override { CountClose(); }
};

}  // namespace

void SetHttpScript(const HttpScript& script) {
  State().script = script;
  State().closeCounts.clear();
}

std::vector<int> HttpCloseCounts() { return State().closeCounts; }

}  // namespace fake

namespace velmo {

std::shared_ptr<InternetSession> OpenInternetSession(const std::string&, uint32_t) {
  if (fake::NoResultAt(fake::HttpStep::kOpenSession)) return nullptr;
  return std::make_shared<fake::FakeSession>();
}

void PrepareHttpForUnload() noexcept {}

}  // namespace velmo
