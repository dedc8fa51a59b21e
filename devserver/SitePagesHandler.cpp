// The site's pages from one table of paths and titles. Every page has the same
// shape, one line per item, so that it still reads well with its tags
// stripped.
#include "devserver/SitePagesHandler.h"

#include <httplib.h>

#include <string>
#include <vector>

#include "devserver/AccessLog.h"
#include "devserver/QueryText.h"

namespace devserver {
namespace {

struct SitePage {
  const char* path;
  const char* title;
};

// The product pages, then the pages the default links lead to.
constexpr SitePage kPages[] = {
    {"/page.asp", "Page"},
    {"/order.asp", "Order"},
    {"/PurchaseThanks.asp", "Thank you for your purchase"},
    {"/more_info.asp", "More information"},
    {"/BonusContents.asp", "Bonus contents"},
    {"/uninstall.asp", "Uninstall"},
    {"/home.asp", "Home"},
    {"/help.asp", "Help"},
    {"/gallery.asp", "Online gallery"},
    {"/daily.asp", "Daily gallery"},
};

std::string PageHtml(const SitePage& page, const std::string& query,
                     const std::vector<QueryPair>& pairs) {
  std::string html =
      "<!DOCTYPE html>\n"
      "<html lang=\"en\">\n"
      "<head><meta charset=\"utf-8\"><title>";
  html += page.title;
  html += "</title></head>\n<body>\n<h1>";
  html += page.title;
  html += "</h1>\n<p>path: ";
  html += page.path;
  html += "</p>\n<p>query: ";
  html += query.empty() ? "(empty)" : HtmlEscaped(query);
  html += "</p>\n<p>parameters: ";
  html += pairs.empty() ? "none" : std::to_string(pairs.size());
  html += "</p>\n<ol>\n";
  for (const QueryPair& pair : pairs) {
    html += "<li>" + HtmlEscaped(pair.name) + " = " + HtmlEscaped(pair.value) + "</li>\n";
  }
  html += "</ol>\n</body>\n</html>\n";
  return html;
}

void Serve(const SitePage& page, const RoutedRequest& request, httplib::Response& response) {
  const std::vector<QueryPair> pairs = QueryPairs(request.query);
  NoteForAccessLog(std::string("page ") + page.title + ": " + std::to_string(pairs.size()) +
                   (pairs.size() == 1 ? " parameter" : " parameters"));
  response.status = 200;
  response.set_content(PageHtml(page, request.query, pairs), "text/html; charset=utf-8");
}

}  // namespace

void SitePagesHandler::AddTo(HandlerRegistry& registry) const {
  for (const SitePage& page : kPages) {
    registry.Add(page.path, [&page](const RoutedRequest& request, httplib::Response& response) {
      Serve(page, request, response);
    });
  }
}

}  // namespace devserver
