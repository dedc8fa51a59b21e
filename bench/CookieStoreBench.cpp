// What the persistent cookie store costs a transfer, in one run against one
// local scripted server: 1 KiB GETs through VelmoBrowserGetFileFromNet with
// no store, with 20 stored cookies, and with a response that changes a cookie
// each time, each beside libcurl with its own cookie file (read, and written
// back) and a plain libcurl GET. Requests alternate one by one, so that
// changes in the machine's load hit every side alike.
//
// Then the cookies sent: 10, 20 and 50 stored cookies of the host beside
// libcurl sending the same Cookie header (CURLOPT_COOKIE), and a store that
// holds only other sites' cookies beside no store at all.
//
// Then the same GETs with the jar full at its limit (3000 cookies of 60
// other sites) beside an empty or small jar, in blocks that alternate
// between the two stores, three runs each: a request's cost must not follow
// the size of the jar.
#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/BenchReport.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempProfile.h"
#include "velmo/VelmoBrowser.h"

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

// A fresh easy handle sending `cookies` as its Cookie header, as a user of
// libcurl who knows the header would.
bool CurlGetWithHeader(const std::string& cookies) {
  CURL* easy = curl_easy_init();
  curl_easy_setopt(easy, CURLOPT_URL, "http://bench.test/item");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Discard);
  curl_easy_setopt(easy, CURLOPT_COOKIE, cookies.c_str());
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

// The jar full at its limit beside a small one: each run alternates between
// the two stores in blocks of kBlock requests (a switch reopens the store, once
// a block), and gives the ratio of the medians, full / small.
constexpr int kRuns = 3;
constexpr int kBlock = 100;
constexpr int kBlocksPerRun = 10;

struct JarRatio {
  std::array<double, kRuns> ratios{};
  double smallMicros = 0;  // the median of all runs
  double fullMicros = 0;
};

JarRatio CompareJars(const std::string& smallJar, const std::string& fullJar,
                     const std::function<bool()>& request) {
  JarRatio result;
  std::vector<double> allSmall;
  std::vector<double> allFull;
  for (int run = 0; run < kRuns; ++run) {
    std::vector<double> small;
    std::vector<double> full;
    for (int block = 0; block < 2 * kBlocksPerRun; ++block) {
      const bool isFull = block % 2 == 1;
      setenv("XDG_DATA_HOME", (isFull ? fullJar : smallJar).c_str(), 1);
      for (int i = 0; i < kBlock; ++i) {
        const Clock::time_point start = Clock::now();
        if (!request()) {
          std::fprintf(stderr, "a request failed\n");
          std::exit(1);
        }
        (isFull ? full : small)
            .push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
      }
    }
    result.ratios[run] = Median(full) / Median(small);
    allSmall.insert(allSmall.end(), small.begin(), small.end());
    allFull.insert(allFull.end(), full.begin(), full.end());
  }
  result.smallMicros = Median(allSmall);
  result.fullMicros = Median(allFull);
  return result;
}

void ReportJars(const char* what, const char* smallName, const JarRatio& jars,
                double goal = 1.20) {
  std::array<double, kRuns> sorted = jars.ratios;
  std::sort(sorted.begin(), sorted.end());
  std::printf("%s (%d runs of %d requests on each store, median us/request)\n", what, kRuns,
              kBlock * kBlocksPerRun);
  std::printf("  %-46s %7.1f\n", smallName, jars.smallMicros);
  std::printf("  %-46s %7.1f\n", "the other store", jars.fullMicros);
  std::printf("  second / first by run: %.2f %.2f %.2f\n", jars.ratios[0], jars.ratios[1],
              jars.ratios[2]);
  velmobench::ReportFigure(
      what, velmobench::Format("%.1f us", jars.fullMicros),
      velmobench::Format("%s %.1f us", smallName, jars.smallMicros), sorted[kRuns / 2],
      velmobench::Format("second / first <= %.2f (runs %.2f-%.2f)", goal, sorted[0],
                         sorted[kRuns - 1]));
}

// One library GET of bench.test whose reply sets `cookies` (Set-Cookie
// headers) on `host`.
bool Plant(ScriptedServer& server, const std::string& host,
           const std::vector<std::string>& cookies) {
  server.Enqueue(Script::Response(200, std::string(kBody, 'b'), cookies));
  unsigned char* body = nullptr;
  uint32_t length = 0;
  uint32_t status = 0;
  const int32_t result =
      VelmoBrowserGetFileFromNet((host + "/item").c_str(), &body, &length, &status);
  ::operator delete(body);
  return result == 0 && status == 200;
}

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

  // Cookies sent: each count in a store of its own, beside libcurl sending
  // the header that the library sends.
  const double overheadWithout = MedianOf(empty, 1) - MedianOf(empty, 0);
  for (int count : {10, 20, 50}) {
    const std::string jar = profile.root() + "/sent-" + std::to_string(count);
    setenv("XDG_DATA_HOME", jar.c_str(), 1);
    std::vector<std::string> cookies;
    std::string header;
    for (int i = 0; i < count; ++i) {
      cookies.push_back("Set-Cookie: k" + std::to_string(i) + "=value" + std::to_string(i) +
                        "; Max-Age=86400");
      header += (i == 0 ? "" : "; ") + ("k" + std::to_string(i) + "=value" + std::to_string(i));
    }
    if (!Plant(server, "bench.test", cookies)) return 1;
    std::vector<Side> sent = {
        {"curl GET, no cookies (baseline)", [] { return CurlGet("", false); }, {}},
        {"curl GET sending the same Cookie header", [&] { return CurlGetWithHeader(header); }, {}},
        {"library GET sending the stored cookies", LibraryGet, {}},
    };
    Compare((std::to_string(count) + " stored cookies sent").c_str(), sent);
    const double perCookie =
        (MedianOf(sent, 2) - MedianOf(sent, 1) - overheadWithout) / count;
    std::printf("  above libcurl with the header: %.2f us a cookie\n", perCookie);
    velmobench::ReportFigure(
        "1 KiB GET sending " + std::to_string(count) + " cookies",
        velmobench::Format("%.1f us", MedianOf(sent, 2)),
        velmobench::Format("curl with the header %.1f us", MedianOf(sent, 1)),
        MedianOf(sent, 2) / MedianOf(sent, 1),
        velmobench::Format(count == 50 ? "<= 1.25; %.2f us a cookie above (<= 0.5)"
                                       : "%.2f us a cookie above (<= 0.5)",
                           perCookie));
  }
  {
    const std::string noStore = profile.root() + "/no-store";
    const std::string othersOnly = profile.root() + "/others-only";
    setenv("XDG_DATA_HOME", othersOnly.c_str(), 1);
    for (int site = 0; site < 20; ++site) {
      if (!Plant(server, "other" + std::to_string(site) + ".test",
                 {"Set-Cookie: o=1; Max-Age=86400", "Set-Cookie: p=2; Max-Age=86400"})) {
        return 1;
      }
    }
    std::printf("\n");
    const JarRatio others = CompareJars(noStore, othersOnly, LibraryGet);
    ReportJars("1 KiB GET, store of other sites' cookies / no store", "no store file", others,
               1.02);
  }

  // Two stores: one empty (its file made and emptied again), one filled by
  // responses of 60 other sites to 3000 cookies, the limit.
  const std::string smallJar = profile.root() + "/small-jar";
  const std::string fullJar = profile.root() + "/full-jar";
  setenv("XDG_DATA_HOME", smallJar.c_str(), 1);
  if (!Plant(server, "bench.test", {"Set-Cookie: made=1; Max-Age=600"}) ||
      !Plant(server, "bench.test", {"Set-Cookie: made=; Max-Age=0"})) {
    return 1;
  }
  setenv("XDG_DATA_HOME", fullJar.c_str(), 1);
  for (int site = 0; site < 60; ++site) {
    std::vector<std::string> cookies;
    for (int i = 0; i < 50; ++i) {
      cookies.push_back("Set-Cookie: s" + std::to_string(i) + "=" + std::string(40, 'v') +
                        "; Max-Age=86400");
    }
    if (!Plant(server, "site" + std::to_string(site) + ".test", cookies)) return 1;
  }
  std::printf("\n");
  const JarRatio plain = CompareJars(smallJar, fullJar, LibraryGet);
  ReportJars("1 KiB GET, full jar / empty jar", "empty jar", plain);

  // The same 20 cookies of bench.test in both stores, sent with every request.
  for (const std::string& jar : {smallJar, fullJar}) {
    setenv("XDG_DATA_HOME", jar.c_str(), 1);
    std::vector<std::string> cookies;
    for (int i = 0; i < kStoredCookies; ++i) {
      cookies.push_back("Set-Cookie: c" + std::to_string(i) + "=value" + std::to_string(i) +
                        "; Max-Age=86400");
    }
    if (!Plant(server, "bench.test", cookies)) return 1;
  }
  const JarRatio sent = CompareJars(smallJar, fullJar, LibraryGet);
  ReportJars("1 KiB GET with 20 cookies, full jar / 20 in the jar", "only those 20 in the jar",
             sent);

  // Every reply sets a cookie new to the jar: the full one evicts its least
  // recently used cookie each time (and bench.test, once at 50, its own).
  const int requests = kRuns * 2 * kBlocksPerRun * kBlock;
  for (int i = 0; i < requests; ++i) {
    server.Enqueue(
        Script::Response(200, body, {"Set-Cookie: n" + std::to_string(i) + "=1; Max-Age=86400"}));
  }
  const JarRatio evicting = CompareJars(smallJar, fullJar, LibraryGet);
  ReportJars("1 KiB GET setting a new cookie, full jar / small jar", "small jar (20-50 cookies)",
             evicting);
  return 0;
}
