// Child processes, named events and temporary folders for the Windows tests.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace testsupport {

// The path of a program in the folder of the running test program, where the
// build puts every program.
std::string ProgramBesideThis(const std::string& name);

// A program started with CreateProcessA, its arguments quoted by the
// command-line rules; terminated if still running when the object goes.
class ChildProcess {
 public:
  ChildProcess(const std::string& program, const std::vector<std::string>& args);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return process_ != nullptr; }
  // The exit code once it has exited, -1 when it is still running after
  // `timeoutMs` or never started.
  long WaitForExit(DWORD timeoutMs);
  // Ends it at once, as a crash or a kill would.
  void Terminate();

 private:
  HANDLE process_ = nullptr;
};

// A manual-reset event of the session with a name of its own, which other
// processes open by that name.
class NamedEvent {
 public:
  NamedEvent();
  ~NamedEvent();
  NamedEvent(const NamedEvent&) = delete;
  NamedEvent& operator=(const NamedEvent&) = delete;

  const std::string& name() const { return name_; }
  void Set();
  void Reset();
  // True when it is set within `timeoutMs`.
  bool Wait(DWORD timeoutMs);

 private:
  std::string name_;
  HANDLE event_ = nullptr;
};

// A new folder under the user's temporary folder, removed with all it holds
// at the end.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A name that no other object of this or another running test has:
// `prefix`, the process id and a counter.
std::string UniqueName(const std::string& prefix);

// The bytes of a file; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);

}  // namespace testsupport
