// One benchmark figure beside its baseline, as a line that bench/run gathers
// into its table: FIGURE <tab> what <tab> ours <tab> baseline <tab> ratio <tab> goal.
#pragma once

#include <cstdio>
#include <string>

namespace velmobench {

// printf into a string, for the figures' texts.
template <typename... Args>
std::string Format(const char* format, Args... args) {
  char text[128];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

// `ratio` is stated the way `goal` reads, e.g. "baseline time / our time".
inline void ReportFigure(const std::string& what, const std::string& ours,
                         const std::string& baseline, double ratio, const std::string& goal) {
  std::printf("FIGURE\t%s\t%s\t%s\t%.2f\t%s\n", what.c_str(), ours.c_str(), baseline.c_str(), ratio,
              goal.c_str());
  std::fflush(stdout);
}

// A figure that has no baseline of its own.
inline void ReportValue(const std::string& what, const std::string& ours) {
  std::printf("FIGURE\t%s\t%s\t-\t-\t-\n", what.c_str(), ours.c_str());
  std::fflush(stdout);
}

}  // namespace velmobench
