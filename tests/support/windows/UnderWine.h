// Whether a Windows test program runs under Wine rather than on Windows:
// ntdll exports wine_get_version only under Wine. For the cases in which a
// Wine limitation (docs/windows.md) makes the platform answer otherwise.
#pragma once

#include <windows.h>

namespace testsupport {

inline bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace testsupport
