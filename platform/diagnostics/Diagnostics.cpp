// The per-thread failure detail and the process's wire observer.
#include "platform/diagnostics/Diagnostics.h"

#include <atomic>

namespace velmo {
namespace {

thread_local std::string lastFailureDetail;
std::atomic<WireObserver> wireObserver{nullptr};

}  // namespace

void RecordFailureDetail(const std::string& detail) noexcept {
  try {
    lastFailureDetail = detail;
  } catch (...) {
    lastFailureDetail.clear();  // an old detail must not stand for this failure
  }
}

std::string LastFailureDetail() { return lastFailureDetail; }

void SetWireObserver(WireObserver observer) noexcept { wireObserver.store(observer); }

WireObserver CurrentWireObserver() noexcept { return wireObserver.load(); }

}  // namespace velmo
