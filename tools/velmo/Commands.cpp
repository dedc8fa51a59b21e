// The table of velmo commands. Each command lives in its own Cmd*.cpp file.
#include "tools/velmo/Command.h"

// Where a page opens without a browser setting: the system's way.
#ifdef _WIN32
#  define VELMO_OPEN_FALLBACKS \
    ",\nor else with the default handler of its address (the shell's \"open\")."
#  define VELMO_OPEN_FAILURE ""
#else
// The browser is started through setsid, which must be on PATH.
#  define VELMO_OPEN_FAILURE "; 1 when it could not be\nstarted at all (no setsid on PATH)"
#  define VELMO_OPEN_FALLBACKS \
    " (unset: the first\nplain entry of $BROWSER), or else with the system's default handler " \
    "(xdg-open)."
#endif

namespace velmocli {

int RunId(const CommandLine& line);
int RunCounter(const CommandLine& line);
int RunSettings(const CommandLine& line);
int RunExplain(const CommandLine& line);
int RunCodec(const CommandLine& line);
int RunRegister(const CommandLine& line);
int RunStats(const CommandLine& line);
int RunGuess(const CommandLine& line);
int RunGet(const CommandLine& line);
int RunDownload(const CommandLine& line);
int RunCookies(const CommandLine& line);
int RunOpen(const CommandLine& line);

const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {
      {"id",
       "  velmo id            print the stored user id\n  velmo id set N      store the user id N",
       "show or set the installation's user id",
       RunId,
       {}},
      {"counter",
       "  velmo counter set N  store the request counter (the next request carries N+1)",
       "set the request counter",
       RunCounter,
       {}},
      {"settings",
       "  velmo settings get KEY NAME\n"
       "  velmo settings set [--number|--text|--hex] KEY NAME VALUE\n"
       "  velmo settings list\n"
       "KEY is 'global', 'profile' or a settings key such as 'Network' or 'Links'.\n"
       "Without a type flag, VALUE is a number when it is decimal and a text otherwise.",
       "read, write and list the settings store",
       RunSettings,
       {{"number", 0, false}, {"text", 0, false}, {"hex", 0, false}}},
      {"explain",
       "  velmo explain CODE   CODE in hex (0x80041593) or decimal (2147751315,\n"
       "                       -2147215981), or the WinINet error number that a\n"
       "                       failed transfer gives as its status (12029)",
       "print the name and meaning of a result code or status number",
       RunExplain,
       {}},
      {"codec",
       "  velmo codec encode --type T --user U --seq S --time T (--hex HEX | PAYLOAD)\n"
       "  velmo codec decode TEXT\n"
       "encode prints the message text of the header fields and payload (the checksum\n"
       "is computed); decode prints the header fields and the payload in hex, or why\n"
       "the text is refused (exit status 1).",
       "encode and decode application server message texts",
       RunCodec,
       {{"type", 0, true},
        {"user", 0, true},
        {"seq", 0, true},
        {"time", 0, true},
        {"hex", 0, true}}},
      {"register",
       "  velmo register PAYLOAD\n"
       "PAYLOAD is a text, @FILE (the file's bytes) or --hex HEX. Prints the result, the\n"
       "HTTP status, the reply payload (as text when printable, else hex) and the new\n"
       "user id, which is stored.",
       "register the installation with the application server",
       RunRegister,
       {{"hex", 0, true}}},
      {"stats",
       "  velmo stats PAYLOAD\n"
       "PAYLOAD is a text, @FILE or --hex HEX. Needs a user id; prints the result, the\n"
       "HTTP status and the reply payload.",
       "send a statistics request under the stored user id",
       RunStats,
       {{"hex", 0, true}}},
      {"guess",
       "  velmo guess PAYLOAD\n"
       "PAYLOAD is a text, @FILE or --hex HEX. Prints the result, the HTTP status and\n"
       "the reply payload (the server's host list).",
       "send the server-guess request",
       RunGuess,
       {{"hex", 0, true}}},
      {"get",
       "  velmo get HOST/PATH [-o|--output FILE]\n"
       "One GET on port 80, as the library's transfers make it (through the proxy in\n"
       "http_proxy, if set). Prints the result, the HTTP status and the body length,\n"
       "and writes the body to FILE, or to stdout with the report on stderr. A body\n"
       "beyond VELMO_MAX_BODY_BYTES (default 1 GiB, 256 MiB in a 32-bit build) fails\n"
       "with E_OUT_OF_MEMORY.",
       "fetch HOST/PATH with the library's HTTP transfer",
       RunGet,
       {{"output", 'o', true}}},
      {"download",
       "  velmo download ITEM\n"
       "Downloads the content item ITEM from the content download link (revalidating\n"
       "a copy cached before) and prints the cached file's path, or the failing result.\n"
       "An item beyond VELMO_CACHE_MAX_BYTES (default 256 MiB) fails with\n"
       "INET_E_DOWNLOAD_FAILURE; older items are evicted to keep the cache under it.",
       "download a content item into the content cache",
       RunDownload,
       {}},
      {"cookies",
       "  velmo cookies\n"
       "Sets the product web site's cookies (taking the affiliate id from its cookies\n"
       "when the settings store has none), then prints the cookies now stored for the\n"
       "web site's base address.",
       "set the product cookies and show the stored ones",
       RunCookies,
       {}},
      {"open",
       "  velmo open home\n"
       "  velmo open help [PAGE]\n"
       "  velmo open page [PAGE]\n"
       "  velmo open gallery TYPE [COL] [CAT]\n"
       "  velmo open daily\n"
       "  velmo open purchase [PRODUCT]\n"
       "  velmo open thanks [PRODUCT]\n"
       "  velmo open info [PRODUCT] [ANCHOR]\n"
       "  velmo open bonus [PRODUCT]\n"
       "  velmo open uninstall\n"
       "Opens the page in the browser of the setting global/WebBrowser" VELMO_OPEN_FALLBACKS "\n"
       "An argument left out is passed as null, one given as '' as the empty text.\n"
       "TYPE is the gallery content type number (0 any, 1 stationery, 2 images,\n"
       "3 animations, 4 sounds). The exit status is 0 once the browser was asked to\n"
       "open the page: the library reports nothing more" VELMO_OPEN_FAILURE ".",
       "open one of the product's web pages in the browser",
       RunOpen,
       {}},
  };
  return commands;
}

}  // namespace velmocli
