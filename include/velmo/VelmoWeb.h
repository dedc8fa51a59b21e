/* VelmoWeb.h: the class CVelmoWeb of libvelmoweb (libvelmoweb.so.1 on
 * Linux, velmoweb.dll on Windows), which composes the product's web
 * addresses and opens the product's pages in the user's browser.
 *
 * The class is stateless: it has no data members, and every operation depends
 * only on its arguments, the settings store and the stored user id, so any
 * number of instances may exist and any of them serves. Operations may run on
 * any thread. Addresses that an operation builds or changes are passed as
 * modifiable strings and changed in place; other texts are read-only,
 * zero-terminated, and may be null only where it says so.
 *
 * Names and values are written into addresses as they are, never
 * percent-encoded. Numbers are written in decimal with their 32 bits read as
 * a signed number: 4294967295 is written as -1.
 *
 * The page operations report nothing: a link or setting that cannot be read,
 * and a browser that cannot be started, go unnoticed. Only an allocation
 * failure passes to the caller, as std::bad_alloc.
 */
#ifndef VELMO_VELMOWEB_H
#define VELMO_VELMOWEB_H

#include <cstdint>
#include <string>

#include "velmo/ContentType.h"
#include "velmo/VelmoBrowser.h"

class VELMO_API CVelmoWeb {
 public:
  /* The constructors and the assignment set up the object and nothing else;
     a copy takes nothing from its source. */
  CVelmoWeb();
  CVelmoWeb(const CVelmoWeb& other);
  CVelmoWeb& operator=(const CVelmoWeb& other);
  virtual ~CVelmoWeb();

  /* ---- Addresses ---------------------------------------------------------- */

  /** Appends "name=value" to the address, with "?" when the address holds no
   *  "?" anywhere and "&" otherwise, unless "?name=" or "&name=" already
   *  occurs anywhere in it (case-sensitive): the value already there stays.
   *  A null value appends "name=" with nothing after it. */
  void AddParameter(std::string& url, const char* name, const char* value);
  /** As above, with the number written in decimal ("%d"). */
  void AddParameter(std::string& url, const char* name, uint32_t value);

  /** Adds "lang" (the current language) and then "addon" (the add-on name),
   *  each unless present; both settings are read on every call. */
  void AddDefaultParameters(std::string& url);

  /** Sets the address to `pageUrl`, then adds "product" when `product` is not
   *  null (an empty product adds an empty value). */
  void BuildProductUrl(const char* pageUrl, const char* product, std::string& url);

  /** Replaces the address tags "[CURR_LANG]", "[AFF_ID]", "[USER_ID]",
   *  "[VER_ID]", "[SETUP_ID]", "[ADDON]" and "[CHANNEL]", in this order, each
   *  by its "name=value" pair at every place it occurs. A tag that is absent,
   *  or whose first occurrence starts the address, is left as it is and its
   *  setting is not read. A value that cannot be read is written as 0.
   *  @return 0, always. */
  int32_t ReplaceURLTags(std::string& url);

  /** The help link of the links provider (its tags left as they are), with
   *  "page" (may be null: an empty value) and the default parameters. When
   *  the provider has no help link, the address keeps its previous text. */
  void GetHelpUrl(const char* page, std::string& url);

  /** The product web site's "/page.asp" with "page" (may be null: an empty
   *  value) and the default parameters. */
  void GetPageUrl(const char* page, std::string& url);

  /* ---- Pages ----------------------------------------------------------------
   * A show command is a Windows show-window code: 1 (SW_SHOWNORMAL) for every
   * page, 4 (SW_SHOWNOACTIVATE) for the uninstall page. On Linux it has no
   * effect on the browser window. Every page's address goes through OpenNvURL
   * and so carries the default parameters. */

  /** Starts the configured browser program with the address as its one
   *  argument, or, when no browser is configured, opens the address with the
   *  system's default handler (on Linux xdg-open; on Windows the shell's
   *  handler of the address's scheme). Returns once the program has been
   *  started; never waits for the browser. An address that begins with "-"
   *  (on Windows also "/") is never opened, since a program would read it as
   *  a switch of its own.
   *
   *  On Windows the shell writes the address into the default handler's
   *  registered command as plain text, so double quotes, blanks, controls
   *  and backslashes at its end, which no address may hold, reach the
   *  handler percent-encoded ("%22", "%20", "%5C"): it gets the address as
   *  one argument. A browser program gets the address unchanged. Nothing is
   *  opened for an address that the service cannot take whole: more than
   *  2083 characters (INTERNET_MAX_URL_LENGTH without its zero) for the
   *  default handler, a command line of more than 32,767 characters with its
   *  zero for a browser program. */
  void OpenURL(const char* url, int32_t showCommand);

  /** Opens a copy of the address with the default parameters, then "pn"
   *  (the user id, 0 when none can be read) when `addUserId` is non-zero,
   *  then "#" and the anchor when `anchor` is not null. */
  void OpenNvURL(const char* url, int addUserId, const char* anchor, int32_t showCommand);

  /** The home link, its tags replaced. */
  void GoHome();
  /** The help address of GetHelpUrl; `page` may be null. */
  void GoToHelp(const char* page);
  /** The product web site page of GetPageUrl; `page` may be null. */
  void GoToPage(const char* page);
  /** The online gallery link, its tags replaced, with "typeId" (when `type`
   *  is not 0), "colName" and "catName" (each when not null) and "pn". */
  void GoToGallery(ContentType type, const char* colName, const char* catName);
  /** The daily gallery link, its tags replaced, with "pn". */
  void GoToDaily();
  /** "/order.asp" with "product" (when not null), "aff_id" (when the
   *  affiliate id can be read) and "channel". */
  void GoToPurchases(const char* product);
  /** "/PurchaseThanks.asp" with "product" (when not null) and "channel". */
  void GoToPurchaseThanks(const char* product);
  /** "/more_info.asp" with "product" (when not null) and "#" and the anchor
   *  (when not null). */
  void GoToMoreInfo(const char* product, const char* anchor);
  /** "/BonusContents.asp" with "product" (when not null). */
  void GoToBonusContents(const char* product);
  /** "/uninstall.asp" with "version" (0 when it cannot be read) and "pn",
   *  shown with SW_SHOWNOACTIVATE. */
  void GoToUninstall();

  /* ---- Content and cookies -------------------------------------------------- */

  /** Downloads the content item `item` into the user's cache: the links
   *  provider's content download link with "type=client" and "itemId='ITEM'"
   *  (the item between apostrophes, as it is), each unless the link carries
   *  it already. Only an http or https link is fetched. Controls, blanks,
   *  '#' and bytes beyond ASCII in the address go to the server
   *  percent-encoded, so an item holding them arrives whole. Blocks until
   *  the download has ended.
   *
   *  On Linux the cache is the library's own, $XDG_CACHE_HOME/velmo/content/,
   *  and a copy cached before is revalidated with the server. On Windows it
   *  is the user's Internet cache (urlmon's URLDownloadToCacheFile, with its
   *  own cache policy), and the path is in the ANSI code page: in its short
   *  (8.3) form where the long one has a character outside it, such as a
   *  user name in another script.
   *  @param path receives the local file's path; keeps its previous text
   *         when the download fails.
   *  @return 0, or the download's result, unchanged: INET_E_INVALID_URL for
   *          a link that is not http or https (on Windows also for an
   *          address of more than 2083 characters once encoded),
   *          INET_E_OBJECT_NOT_FOUND (404), E_OUTOFMEMORY when the path
   *          would be longer than 259 characters, and otherwise on Linux
   *          INET_E_CANNOT_CONNECT (a refused connection),
   *          INET_E_RESOURCE_NOT_FOUND (host not found),
   *          INET_E_CONNECTION_TIMEOUT or INET_E_DOWNLOAD_FAILURE; on Windows
   *          whatever urlmon reports, INET_E_DOWNLOAD_FAILURE for a status
   *          other than 2xx and 404 (a refused connection is
   *          INET_E_DOWNLOAD_FAILURE under Wine), and
   *          HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION) when not even
   *          the short path fits the ANSI code page. */
  int32_t DownloadContent(const char* item, std::string& path);

  /** Makes sure the installation has an affiliate id (the profile value
   *  "AffID"): when the settings store has none, it takes the number of the
   *  product web site's cookie "Norvane", else of "LastAd", else 1, and
   *  stores it. Then sets the cookies "Norvane" (the id) and "addon" (the
   *  add-on name) on the product web site, both expiring
   *  Sat, 01-Jan-2050 00:00:00 GMT. The add-on name is the cookie's value
   *  only: ";", control characters and "%" in it are written as "%XX", so
   *  that it can add no attribute. What becomes of an empty or a very long
   *  value is the platform's cookie store's: on Linux an empty name is sent
   *  as "addon=", and a name of more than 4091 bytes so written does not fit
   *  a cookie, so "addon" is removed; on Windows WinINet takes the value as
   *  it is (under Wine an empty name is sent as a bare "addon", and a
   *  5000-byte name is kept and sent whole). Reports nothing. */
  void SetCookies();
};

#endif /* VELMO_VELMOWEB_H */
