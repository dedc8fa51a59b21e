// libFuzzer target: ParseDownloadAddress, which takes apart the address of a
// content download. The first byte picks a prefix, so that the fuzzer reaches
// hosts, ports, paths and queries without having to find a scheme first. The
// host and object go into a request line and the extension into a file name:
// neither may carry anything that would end or change them. The normalised
// address parses to the same pieces again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzProperty.h"
#include "platform/cache/DownloadAddress.h"

namespace {

using fuzzcheck::EndsWith;
using fuzzcheck::HasControl;
using fuzzcheck::Require;

const char* const kPrefixes[] = {"",        "http://",          "https://",
                                 "HTTP://", "http://h.example", "https://h.example:8443/c/"};

bool SameAddress(const velmo::DownloadAddress& a, const velmo::DownloadAddress& b) {
  return a.secure == b.secure && a.host == b.host && a.port == b.port && a.object == b.object &&
         a.normalised == b.normalised && a.extension == b.extension;
}

bool PlainExtension(const std::string& extension) {
  if (extension.empty()) return true;
  if (extension.size() < 2 || extension.size() > 9 || extension[0] != '.') return false;
  for (std::size_t i = 1; i < extension.size(); ++i) {
    const char c = extension[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input;
  if (!fuzzcheck::PrefixedInput(data, size, kPrefixes, &input)) return 0;
  const std::string url = input.c_str();  // the operation takes a C string

  velmo::DownloadAddress address;
  if (!velmo::ParseDownloadAddress(url.c_str(), &address)) return 0;

  Require(!address.host.empty() && address.port != 0, "a parsed address has a host and a port");
  Require(!HasControl(address.host) && address.host.find_first_of(" /?#@\\") == std::string::npos,
          "the host holds no delimiter, blank or control character");
  Require(!address.object.empty() && address.object[0] == '/', "the object begins with /");
  // Blanks and bytes beyond ASCII are escaped by the HTTP client; a control
  // character or a fragment would change the request line.
  Require(!HasControl(address.object) && address.object.find('#') == std::string::npos,
          "the object holds no fragment or control character");
  Require(PlainExtension(address.extension), "the extension is empty or 1 to 8 letters and digits");
  Require(EndsWith(address.object.substr(0, address.object.find('?')), address.extension),
          "the extension ends the path");
  Require(!HasControl(address.normalised) && address.normalised.find('#') == std::string::npos,
          "the normalised address holds no fragment or control character");

  velmo::DownloadAddress again;
  Require(velmo::ParseDownloadAddress(address.normalised.c_str(), &again) &&
              SameAddress(again, address),
          "the normalised address parses to the same pieces");
  return 0;
}
