// A stand-in browser (and scheme handler) for the Windows tests: appends what
// it was started with to the file named by VELMO_RECORD_FILE, then sets the
// event named by VELMO_RECORD_EVENT. The record format is in
// RecordingBrowser.h.
#include <windows.h>
#include <shellapi.h>

#include <string>

namespace {

std::string Narrow(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return "?";
  std::string narrow(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, text, -1, &narrow[0], size, nullptr, nullptr);
  narrow.pop_back();  // the NUL
  return narrow;
}

std::string Environment(const char* name) {
  char value[1024];
  const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
  return length == 0 || length >= sizeof value ? std::string() : std::string(value, length);
}

void Field(std::string& record, const std::string& name, const std::string& value) {
  record += name;
  record += '=';
  record += value;
  record += '\0';
}

}  // namespace

int main(int argc, char** argv) {
  std::string record;
  Field(record, "cmdline", GetCommandLineA());
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  GetStartupInfoA(&startup);
  Field(record, "show",
        std::to_string((startup.dwFlags & STARTF_USESHOWWINDOW) != 0 ? startup.wShowWindow : -1));
  // The arguments as the two usual parsers give them: the shell's
  // CommandLineToArgvW, and the C runtime's, which made argv.
  int count = 0;
  if (wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int i = 1; i < count; ++i) Field(record, "arg", Narrow(args[i]));
    LocalFree(args);
  }
  for (int i = 1; i < argc; ++i) Field(record, "crtarg", argv[i]);
  record += "end";
  record += '\0';

  const std::string file = Environment("VELMO_RECORD_FILE");
  if (file.empty()) return 2;
  const HANDLE out = CreateFileA(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return 2;
  // Concurrent browsers append whole records, one at a time.
  OVERLAPPED whole = {};
  LockFileEx(out, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole);
  DWORD written = 0;
  const bool ok = WriteFile(out, record.data(), static_cast<DWORD>(record.size()), &written,
                            nullptr) &&
                  written == record.size();
  UnlockFileEx(out, 0, MAXDWORD, MAXDWORD, &whole);
  CloseHandle(out);
  if (!ok) return 2;

  const std::string eventName = Environment("VELMO_RECORD_EVENT");
  if (HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, eventName.c_str())) {
    SetEvent(event);
    CloseHandle(event);
  }
  return 0;
}
