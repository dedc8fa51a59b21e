// What the persistent cookie store costs a transfer, in one run against one
// local scripted server: 1 KiB GETs through VelmoBrowserGetFileFromNet with
// no store, with 20 stored cookies, and with a response that changes a cookie
// each time, each beside libcurl with its own cookie file (read, and written
// back) and a plain libcurl GET. Requests alternate one by one, so that
// changes in the machine's load hit every side alike.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/ScriptedServer.h"
#include "tests/support/TempProfile.h"
#include "velmo/VelmoBrowser.h"
#include "bench/BenchReport.h"

namespace {

using Clock = std::chrono::steady_clock;
using testsupport::Script;
using testsupport::ScriptedServer;

constexpr size_t kBody = 1024;
constexpr int kRequests = 2000;
constexpr int kStoredCookies = 20;

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

bool LibraryGet() {
  unsigned char* body = nullptr;
  uint32_t length = 0;
  uint32_t status = 0;
  const int32_t result = VelmoBrowserGetFileFromNet("bench.test/item", &body, &length, &status);
  ::operator delete(body);
  return result == 0 && status == 200 && length == kBody;
}

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

// A fresh easy handle, as the library opens one per transfer; with a cookie
// file, libcurl reads it first and, with `writeBack`, writes it at cleanup.
bool CurlGet(const std::string& cookieFile, bool writeBack) {
  CURL* easy = curl_easy_init();
  curl_easy_setopt(easy, CURLOPT_URL, "http://bench.test/item");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Discard);
  if (!cookieFile.empty()) curl_easy_setopt(easy, CURLOPT_COOKIEFILE, cookieFile.c_str());
  if (writeBack) curl_easy_setopt(easy, CURLOPT_COOKIEJAR, cookieFile.c_str());
  const CURLcode result = curl_easy_perform(easy);
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(easy);
  return result == CURLE_OK && status == 200;
}

struct Side {
  const char* name;
  std::function<bool()> request;
  std::vector<double> micros;
};

// Runs every side kRequests times, one request of each in turn.
void Compare(const char* title, std::vector<Side>& sides) {
  for (int i = 0; i < kRequests; ++i) {
    for (Side& side : sides) {
      const Clock::time_point start = Clock::now();
      if (!side.request()) {
        std::fprintf(stderr, "%s: a request failed\n", side.name);
        std::exit(1);
      }
      side.micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
  }
  std::printf("%s (%d requests each, median us/request)\n", title, kRequests);
  for (const Side& side : sides) std::printf("  %-46s %7.1f\n", side.name, Median(side.micros));
}

double MedianOf(const std::vector<Side>& sides, size_t index) { return Median(sides[index].micros); }

}  // namespace

int main() {
  testsupport::TempProfile profile;
  ScriptedServer server;
  setenv("http_proxy", server.Url().c_str(), 1);
  unsetenv("no_proxy");
  unsetenv("NO_PROXY");
  const std::string body(kBody, 'b');
  server.SetDefault(Script::Response(200, body));

  // The same 20 cookies in libcurl's cookie file and, through the library's
  // transfers, in the store.
  const std::string cookieFile = profile.root() + "/curl-cookies.txt";
  {
    std::ofstream file(cookieFile);
    for (int i = 0; i < kStoredCookies; ++i) {
      file << "bench.test\tFALSE\t/\tFALSE\t2524608000\tc" << i << "\tvalue" << i << "\n";
    }
  }

  std::vector<Side> empty = {
      {"curl GET, no cookies (baseline)", [] { return CurlGet("", false); }, {}},
      {"library GET, no cookie store yet", LibraryGet, {}},
  };
  Compare("No cookies", empty);

  for (int i = 0; i < kStoredCookies; ++i) {
    server.Enqueue(Script::Response(
        200, body, {"Set-Cookie: c" + std::to_string(i) + "=value" + std::to_string(i) + "; Max-Age=86400"}));
    if (!LibraryGet()) return 1;
  }
  std::vector<Side> stored = {
      {"curl GET, no cookies (baseline)", [] { return CurlGet("", false); }, {}},
      {"curl GET, reading its cookie file (20)", [&] { return CurlGet(cookieFile, false); }, {}},
      {"library GET, 20 cookies in the store", LibraryGet, {}},
  };
  Compare("20 stored cookies, sent with every request", stored);

  // Every response changes one cookie: one write transaction per request.
  std::vector<Side> changing = {
      {"curl GET, no cookies (baseline)", [] { return CurlGet("", false); }, {}},
      {"curl GET, cookie file read and written back", [&] { return CurlGet(cookieFile, true); }, {}},
      {"library GET, the store merges a new value", LibraryGet, {}},
  };
  // Every answer sets a new value, which the library merges into the store
  // and libcurl with its cookie file writes back.
  for (int i = 0; i < kRequests * 3; ++i) {
    server.Enqueue(Script::Response(200, body, {"Set-Cookie: n=" + std::to_string(i) + "; Max-Age=86400"}));
  }
  Compare("A response sets a changed cookie every time", changing);

  std::printf("ratios (median)\n");
  std::printf("  no store / curl baseline:            %.2f\n", MedianOf(empty, 1) / MedianOf(empty, 0));
  std::printf("  20 cookies / curl baseline:          %.2f\n", MedianOf(stored, 2) / MedianOf(stored, 0));
  std::printf("  20 cookies / curl with cookie file:  %.2f\n", MedianOf(stored, 2) / MedianOf(stored, 1));
  std::printf("  merge / curl baseline:               %.2f\n", MedianOf(changing, 2) / MedianOf(changing, 0));
  std::printf("  merge / curl cookie file written:    %.2f\n", MedianOf(changing, 2) / MedianOf(changing, 1));
  auto figure = [](const char* what, std::vector<Side>& sides, int ours, int baseline,
                   const char* baselineName) {
    char oursText[32];
    char baselineText[64];
    std::snprintf(oursText, sizeof oursText, "%.1f us", MedianOf(sides, ours));
    std::snprintf(baselineText, sizeof baselineText, "%s %.1f us", baselineName, MedianOf(sides, baseline));
    velmobench::ReportFigure(what, oursText, baselineText, MedianOf(sides, ours) / MedianOf(sides, baseline),
                             "time ratio (informational)");
  };
  figure("1 KiB GET, no cookie store yet", empty, 1, 0, "curl GET");
  figure("1 KiB GET, 20 stored cookies", stored, 2, 1, "curl with cookie file");
  figure("1 KiB GET, response changes a cookie", changing, 2, 1, "curl writing its cookie file");
  return 0;
}
