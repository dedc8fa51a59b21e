// Calls velmoweb.dll through the installed headers and import library: a C
// function refusing a null address and CVelmoWeb built and destroyed, which
// needs no network, no settings and no browser.
#include <cstdio>

#include <velmo/VelmoBrowser.h>
#include <velmo/VelmoWeb.h>

int main() {
  unsigned char* body = nullptr;
  uint32_t length = 0;
  uint32_t status = 0;
  const int32_t result = VelmoBrowserGetFileFromNet(nullptr, &body, &length, &status);
  if (result != E_BAD_ARGS || body != nullptr) {
    std::printf("a null address gave 0x%08X\n", static_cast<unsigned>(result));
    return 1;
  }
  { CVelmoWeb web; }
  std::printf("velmoweb.dll answered through the installed package\n");
  return 0;
}
