// CVelmoWeb::OpenURL and OpenNvURL: an address completed with the default
// parameters, the user id and an anchor, opened in the browser.
#include <string>

#include "platform/shell/ShellLauncher.h"
#include "provider/VelmoReg.h"
#include "velmo/VelmoWeb.h"
#include "weblinks/UrlText.h"

void CVelmoWeb::OpenURL(const char* url, int32_t showCommand) {
  const std::string address = velmo::TextOf(url);
  // The browser, and the program a scheme's handler is registered as, would
  // take such an address as a switch of its own ("--new-window", "/c"): it is
  // handed to neither.
  if (velmo::ShellReadsAsSwitch(address)) return;
  std::string browser;
  // The shell's result is not examined: a browser that cannot be started is
  // not retried through the default handler.
  if (VELMOREG()->GetDefaultWebBrowser(browser) >= 0 && !browser.empty()) {
    velmo::ShellOpenWithProgram(browser, address, showCommand);
  } else {
    velmo::ShellOpenWithDefaultHandler(address, showCommand);
  }
}

void CVelmoWeb::OpenNvURL(const char* url, int addUserId, const char* anchor,
                          int32_t showCommand) {
  std::string address = velmo::TextOf(url);
  AddDefaultParameters(address);
  if (addUserId != 0) {
    // The id is written only when a sound stored value is read; otherwise 0.
    uint32_t userId = 0;
    VelmoBrowserGetUserId(&userId);
    AddParameter(address, "pn", userId);
  }
  if (anchor != nullptr) {
    address += '#';
    address += anchor;
  }
  OpenURL(address.c_str(), showCommand);
}
