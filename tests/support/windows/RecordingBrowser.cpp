// The Windows recording browser fixture: record file, event and environment.
#include "tests/support/windows/RecordingBrowser.h"

#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace testsupport {
namespace {

std::vector<LaunchRecord> Parse(const std::string& data) {
  std::vector<LaunchRecord> records;
  LaunchRecord current;
  std::size_t from = 0;
  while (from < data.size()) {
    const std::size_t end = data.find('\0', from);
    if (end == std::string::npos) break;  // a record still being written
    const std::string field = data.substr(from, end - from);
    from = end + 1;
    if (field == "end") {
      records.push_back(current);
      current = LaunchRecord();
      continue;
    }
    const std::size_t equals = field.find('=');
    const std::string name = field.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : field.substr(equals + 1);
    if (name == "cmdline") current.commandLine = value;
    if (name == "show") current.showWindow = std::atoi(value.c_str());
    if (name == "arg") current.args.push_back(value);
    if (name == "crtarg") current.crtArgs.push_back(value);
  }
  return records;
}

}  // namespace

RecordingBrowser::RecordingBrowser() : recordFile_(folder_.path() + "\\records") {
  SetEnvironmentVariableA("VELMO_RECORD_FILE", recordFile_.c_str());
  SetEnvironmentVariableA("VELMO_RECORD_EVENT", arrived_.name().c_str());
}

RecordingBrowser::~RecordingBrowser() {
  SetEnvironmentVariableA("VELMO_RECORD_FILE", nullptr);
  SetEnvironmentVariableA("VELMO_RECORD_EVENT", nullptr);
}

std::string RecordingBrowser::Program() { return ProgramBesideThis("recording_browser.exe"); }

std::vector<LaunchRecord> RecordingBrowser::Records() const {
  return Parse(ReadWholeFile(recordFile_));
}

std::vector<LaunchRecord> RecordingBrowser::WaitForRecords(std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    // Reset before reading: a browser that finishes after the read sets it
    // again, so its record is never missed.
    arrived_.Reset();
    std::vector<LaunchRecord> records = Records();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (records.size() >= count || left.count() <= 0) return records;
    arrived_.Wait(static_cast<DWORD>(left.count()));
  }
}

namespace {

constexpr const char* kHttpOpenCommand = "http\\shell\\open\\command";

void SetOpenCommand(const std::string& command) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CLASSES_ROOT, kHttpOpenCommand, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                      &key, nullptr) != ERROR_SUCCESS) {
    throw std::runtime_error("cannot write HKEY_CLASSES_ROOT\\http");
  }
  RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                 static_cast<DWORD>(command.size() + 1));
  RegCloseKey(key);
}

}  // namespace

RecordingDefaultHandler::RecordingDefaultHandler() {
  char command[4096];
  DWORD size = sizeof command;
  hadCommand_ = RegGetValueA(HKEY_CLASSES_ROOT, kHttpOpenCommand, nullptr, RRF_RT_REG_SZ, nullptr,
                             command, &size) == ERROR_SUCCESS;
  if (hadCommand_) saved_ = command;
  SetOpenCommand("\"" + RecordingBrowser::Program() + "\" \"%1\"");
}

RecordingDefaultHandler::~RecordingDefaultHandler() {
  if (hadCommand_) {
    SetOpenCommand(saved_);
  } else {
    RegDeleteTreeA(HKEY_CLASSES_ROOT, "http");
  }
}

}  // namespace testsupport
