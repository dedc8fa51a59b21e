// Holders for libcurl's handles and for the texts it hands out, shared by the
// libcurl backends of the platform services (http, cookies, cache).
#pragma once

#include <curl/curl.h>

#include <memory>

namespace velmo {
namespace curlbackend {

// CURL and CURLM are both void in libcurl's headers, so each kind gets its
// own deleter type.
struct EasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiCleanup {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct UrlCleanup {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct ListCleanup {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct TextFree {
  void operator()(char* text) const { curl_free(text); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;
using MultiHandle = std::unique_ptr<CURLM, MultiCleanup>;
using UrlHandle = std::unique_ptr<CURLU, UrlCleanup>;
using StringList = std::unique_ptr<curl_slist, ListCleanup>;
using CurlText = std::unique_ptr<char, TextFree>;

}  // namespace curlbackend
}  // namespace velmo
