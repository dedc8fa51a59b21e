// Test helper for the settings store's update lock between processes:
//   settings_update_tool count N OUTFILE GO_EVENT
//     waits for the event GO_EVENT, then N times reads Test/Counter, adds one
//     and writes it back in one update, and writes each new value to OUTFILE,
//     one a line;
//   settings_update_tool hold READY_EVENT RELEASE_EVENT
//     opens an update, sets READY_EVENT, and ends the update once
//     RELEASE_EVENT is set.
// Exits 0, or 1 with the failing step on stderr.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "provider/VelmoReg.h"

namespace {

HANDLE OpenNamedEvent(const char* name) {
  return OpenEventA(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, name);
}

int Fail(const char* step, long result) {
  std::fprintf(stderr, "settings_update_tool: %s failed (%ld)\n", step, result);
  return 1;
}

int Count(int count, const char* outFile, const char* goEvent) {
  const HANDLE go = OpenNamedEvent(goEvent);
  if (go == nullptr || WaitForSingleObject(go, 20000) != WAIT_OBJECT_0) return Fail("go event", 0);
  std::string numbers;
  for (int i = 0; i < count; ++i) {
    int32_t result = VELMOREG()->BeginUpdate();
    if (result < 0) return Fail("BeginUpdate", result);
    uint32_t counter = 0;
    result = VELMOREG()->GetProfileLongValue("Test", "Counter", &counter, 0);
    if (result < 0) return Fail("GetProfileLongValue", result);
    result = VELMOREG()->SetProfileLongValue("Test", "Counter", counter + 1);
    if (result < 0) return Fail("SetProfileLongValue", result);
    result = VELMOREG()->EndUpdate();
    if (result < 0) return Fail("EndUpdate", result);
    numbers += std::to_string(counter + 1) + "\n";
  }
  FILE* out = std::fopen(outFile, "wb");
  if (out == nullptr) return Fail("fopen", 0);
  const bool written = std::fwrite(numbers.data(), 1, numbers.size(), out) == numbers.size();
  return std::fclose(out) == 0 && written ? 0 : Fail("fwrite", 0);
}

int Hold(const char* readyEvent, const char* releaseEvent) {
  const HANDLE ready = OpenNamedEvent(readyEvent);
  const HANDLE release = OpenNamedEvent(releaseEvent);
  if (ready == nullptr || release == nullptr) return Fail("OpenEventA", 0);
  const int32_t begun = VELMOREG()->BeginUpdate();
  if (begun < 0) return Fail("BeginUpdate", begun);
  SetEvent(ready);
  if (WaitForSingleObject(release, 30000) != WAIT_OBJECT_0) return Fail("release event", 0);
  const int32_t ended = VELMOREG()->EndUpdate();
  return ended < 0 ? Fail("EndUpdate", ended) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "count") == 0) {
    return Count(std::atoi(argv[2]), argv[3], argv[4]);
  }
  if (argc == 4 && std::strcmp(argv[1], "hold") == 0) return Hold(argv[2], argv[3]);
  std::fprintf(stderr,
               "usage: settings_update_tool count N OUTFILE GO_EVENT\n"
               "       settings_update_tool hold READY_EVENT RELEASE_EVENT\n");
  return 2;
}
