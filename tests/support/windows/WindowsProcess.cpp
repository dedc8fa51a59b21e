// CreateProcessA, named events and temporary folders for the Windows tests.
#include "tests/support/windows/WindowsProcess.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/shell/CommandLineArgumentWindows.h"

namespace testsupport {

std::string ProgramBesideThis(const std::string& name) {
  char self[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
  // Zero means failure, and a length of MAX_PATH means the path was cut to fit, so neither gives a
  // usable folder.
  if (length == 0 || length == MAX_PATH) throw std::runtime_error("GetModuleFileNameA failed");
  return (std::filesystem::path(std::string(self, length)).parent_path() / name).string();
}

std::string UniqueName(const std::string& prefix) {
  // The process id separates test programs running at once and the counter separates names within
  // one: process 4242 gets "velmo-test-4242-1", then "velmo-test-4242-2".
  static std::atomic<unsigned> counter{0};
  return prefix + "-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter);
}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args) {
  std::string commandLine = velmo::QuoteWindowsArgument(program);
  for (const std::string& arg : args) commandLine += " " + velmo::QuoteWindowsArgument(arg);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  // The command line is passed as a writable buffer because the parameter is not const. On failure
  // process_ stays null, which started() and WaitForExit report.
  if (CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                     nullptr, &startup, &info)) {
    // The thread handle comes with the process handle and must be closed too; nothing here uses
    // it.
    CloseHandle(info.hThread);
    process_ = info.hProcess;
  }
}

ChildProcess::~ChildProcess() {
  if (process_ == nullptr) return;
  // A wait of zero merely asks whether the child is still running.
  if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) Terminate();
  CloseHandle(process_);
}

long ChildProcess::WaitForExit(DWORD timeoutMs) {
  DWORD code = 0;
  if (process_ == nullptr || WaitForSingleObject(process_, timeoutMs) != WAIT_OBJECT_0 ||
      !GetExitCodeProcess(process_, &code)) {
    return -1;
  }
  return static_cast<long>(code);
}

void ChildProcess::Terminate() {
  if (process_ == nullptr) return;
  // TerminateProcess can return before the process has ended, hence the wait after it. WaitForExit
  // then reports 99.
  TerminateProcess(process_, 99);
  WaitForSingleObject(process_, INFINITE);
}

NamedEvent::NamedEvent() : name_("Local\\" + UniqueName("velmo-test-event")) {
  // Manual reset and initially unset: once set, it releases every waiter until Reset is called.
  event_ = CreateEventA(nullptr, TRUE, FALSE, name_.c_str());
  if (event_ == nullptr) throw std::runtime_error("CreateEventA failed: " + name_);
}

NamedEvent::~NamedEvent() { CloseHandle(event_); }

void NamedEvent::Set() { SetEvent(event_); }

void NamedEvent::Reset() { ResetEvent(event_); }

bool NamedEvent::Wait(DWORD timeoutMs) { return WaitForSingleObject(event_, timeoutMs) == WAIT_OBJECT_0; }

TempFolder::TempFolder() {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / UniqueName("velmo-test");
  std::filesystem::create_directories(folder);
  path_ = folder.string();
}

TempFolder::~TempFolder() {
  // With an error code remove_all reports a failed removal there instead of throwing out of the
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace testsupport
