// velmo open: opens one of the product's pages through CVelmoWeb, one
// subcommand per page operation. An optional text that is left out is passed
// as null; one given as "" is passed as the empty text.
#include <cstdint>
#include <cstdio>
#include <string>

#ifndef _WIN32
#  include "platform/diagnostics/Diagnostics.h"
#endif

#include "tools/velmo/Command.h"
#include "velmo/VelmoWeb.h"

namespace velmocli {
namespace {

// The arguments of one page operation: texts[i] is the i-th argument, or null
// when it was left out.
using Texts = const char* const*;

struct PageCommand {
  const char* name;
  std::size_t required;  // leading arguments that must be given
  std::size_t optional;  // further arguments that may be left out
  void (*open)(CVelmoWeb& web, Texts texts);
};

// A content type is written into the address as a 32-bit signed number.
bool ParseContentType(const std::string& text, ContentType* type) {
  uint32_t value = 0;
  if (!ParseUint32(text, &value) || value > INT32_MAX) return false;
  *type = static_cast<ContentType>(value);
  return true;
}

const PageCommand kPages[] = {
    {"home", 0, 0, [](CVelmoWeb& w, Texts) { w.GoHome(); }},
    {"help", 0, 1, [](CVelmoWeb& w, Texts t) { w.GoToHelp(t[0]); }},
    {"page", 0, 1, [](CVelmoWeb& w, Texts t) { w.GoToPage(t[0]); }},
    {"gallery", 1, 2,
     [](CVelmoWeb& w, Texts t) {
       ContentType type = CONTENT_ANY;
       ParseContentType(t[0], &type);  // checked before the call
       w.GoToGallery(type, t[1], t[2]);
     }},
    {"daily", 0, 0, [](CVelmoWeb& w, Texts) { w.GoToDaily(); }},
    {"purchase", 0, 1, [](CVelmoWeb& w, Texts t) { w.GoToPurchases(t[0]); }},
    {"thanks", 0, 1, [](CVelmoWeb& w, Texts t) { w.GoToPurchaseThanks(t[0]); }},
    {"info", 0, 2, [](CVelmoWeb& w, Texts t) { w.GoToMoreInfo(t[0], t[1]); }},
    {"bonus", 0, 1, [](CVelmoWeb& w, Texts t) { w.GoToBonusContents(t[0]); }},
    {"uninstall", 0, 0, [](CVelmoWeb& w, Texts) { w.GoToUninstall(); }},
};

}  // namespace

int RunOpen(const CommandLine& line) {
  const Command& self = CommandNamed("open");
  const Args& args = line.operands;
  if (args.empty()) return UsageError(self, "expected a page: 'open PAGE [ARGS...]'");
  for (const PageCommand& page : kPages) {
    if (args[0] != page.name) continue;
    const Args rest(args.begin() + 1, args.end());
    if (rest.size() < page.required || rest.size() > page.required + page.optional) {
      return UsageError(self, "wrong number of arguments for 'open " + args[0] + "'");
    }
    ContentType type = CONTENT_ANY;
    if (args[0] == "gallery" && !ParseContentType(rest[0], &type)) {
      return UsageError(self, "not a content type number: " + rest[0]);
    }
    const char* texts[3] = {nullptr, nullptr, nullptr};
    for (std::size_t i = 0; i < rest.size(); ++i) texts[i] = rest[i].c_str();
    CVelmoWeb web;
    page.open(web, texts);
#ifndef _WIN32
    // The page operations report nothing to their caller; a browser that
    // could not be started at all is recorded in this thread's failure
    // detail, which the CLI reports. (ShellExecuteA reports nothing more on
    // Windows.)
    const std::string detail = velmo::LastFailureDetail();
    if (!detail.empty()) {
      std::fprintf(stderr, "velmo: open %s: the browser was not started: %s\n", args[0].c_str(),
                   detail.c_str());
      return kExitFailure;
    }
#endif
    return kExitOk;
  }
  return UsageError(self, "unknown page '" + args[0] + "'");
}

}  // namespace velmocli
