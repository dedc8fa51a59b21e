// Wine is told by the export that its ntdll.dll has and Windows's has not
// (wine_get_version).
#include "tests/contract/ContractPlatform.h"

#ifdef _WIN32
#  include <windows.h>
#else
#  include <unistd.h>

#  include "platform/xdg/XdgPaths.h"
#endif

#include "tests/support/Environment.h"

namespace contract {

bool UnderWine() {
#ifdef _WIN32
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

bool SettingsStoreExists() {
#ifdef _WIN32
  return testsupport::RegistryStoreExists();
#else
  return access(velmo::XdgConfigHome().append("/velmo/settings.db").c_str(), F_OK) == 0;
#endif
}

void UseNoProxy() {
  for (const char* name :
       {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    testsupport::UnsetEnvironment(name);
  }
}

}  // namespace contract
