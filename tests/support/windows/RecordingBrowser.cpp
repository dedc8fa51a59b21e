// The Windows recording browser fixture: record file, event and environment.
#include "tests/support/windows/RecordingBrowser.h"

#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include "tests/support/LaunchRecordFile.h"

namespace testsupport {
namespace {

// Collects what separately started browser processes report, through a shared record file and an
// event that says the file is worth reading again. The fixture's constructor publishes both names
// in this process's environment, so it must exist before a browser is started. Waiting reparses
// the whole file after each wake-up instead of tracking a position. The default handler class
// works independently, by swapping a registry command for its own lifetime.
std::vector<LaunchRecord> Parse(const std::string& data) {
  return ParseLaunchRecords<LaunchRecord>(
      data, [](LaunchRecord& record, const std::string& name, const std::string& value) {
        if (name == "cmdline") record.commandLine = value;
        if (name == "show") record.showWindow = std::atoi(value.c_str());
        if (name == "arg") record.args.push_back(value);
        if (name == "crtarg") record.crtArgs.push_back(value);
      });
}

}  // namespace

// The path needs `folder_` to be constructed already, which the declaration order of the members
// ensures.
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
    // After the deadline this returns whatever has arrived, possibly fewer than `count`, so
    // callers must check the size.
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
  // The null value name writes the key's default value, where the shell looks for the command; the
  // size includes the terminating NUL, as REG_SZ expects.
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
  // Both parts are quoted so that spaces in the program's path or in the address, which replaces
  // %1, don't split them.
  SetOpenCommand("\"" + RecordingBrowser::Program() + "\" \"%1\"");
}

RecordingDefaultHandler::~RecordingDefaultHandler() {
  if (hadCommand_) {
    SetOpenCommand(saved_);
  } else {
    // With no command to put back, the whole http key goes, including everything else beneath it.
    RegDeleteTreeA(HKEY_CLASSES_ROOT, "http");
  }
}

}  // namespace testsupport
