// What the contract suites need to know of the platform they run on: whether
// it is Wine, whose limitations (docs/windows.md) some cases are skipped for,
// and a direct line to the loopback servers the suites start.
#pragma once

#include <string>

#ifdef _WIN32
#  include "tests/support/windows/RegistryStore.h"
#else
#  include "tests/support/TempProfile.h"
#endif

namespace contract {

// A user of the services for one test. On Linux a fresh profile: HOME and the
// XDG folders in a new temporary folder, which holds the cookie store, the
// content cache and the settings. On Windows the Wine prefix's one user,
// whose cookies and Internet cache are WinINet's: the tests keep apart by
// host and address.
#ifdef _WIN32
struct FreshUser {};
#else
using FreshUser = testsupport::TempProfile;
#endif

// An empty settings store for one test: a fresh profile on Linux, the key
// HKEY_CURRENT_USER\Software\Norvane emptied on Windows.
#ifdef _WIN32
using FreshSettingsStore = testsupport::FreshRegistryStore;
#else
using FreshSettingsStore = testsupport::TempProfile;
#endif

// Whether the settings store exists at all: the file on Linux, the key on
// Windows.
bool SettingsStoreExists();

// True when the program runs under Wine rather than on Windows or Linux.
bool UnderWine();

// Removes the proxy variables from this process's environment, so that
// requests reach a loopback server directly: Wine's WinINet and libcurl
// both take a proxy from http_proxy when nothing else names one.
void UseNoProxy();

}  // namespace contract

// Skips the rest of a test under Wine, naming the Wine limitation of
// docs/windows.md that it meets.
#define CONTRACT_SKIP_UNDER_WINE(limitation) \
  if (::contract::UnderWine()) GTEST_SKIP() << "Wine: " limitation
