// One benchmark figure beside its baseline, as a line that bench/run gathers
// into its table: FIGURE <tab> what <tab> ours <tab> baseline <tab> median
// <tab> min <tab> max <tab> goal, the last four over the paired rounds that
// gave the figure.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace velmobench {

// printf into a string, for the figures' texts.
template <typename... Args>
std::string Format(const char* format, Args... args) {
  char text[128];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// `ratios` holds one ratio per round, stated the way `goal` reads, e.g.
// "baseline time / our time"; the row gives their median, min and max.
inline void ReportFigure(const std::string& what, const std::string& ours,
                         const std::string& baseline, const std::vector<double>& ratios,
                         const std::string& goal) {
  const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
  std::printf("FIGURE\t%s\t%s\t%s\t%.2f\t%.2f\t%.2f\t%s\n", what.c_str(), ours.c_str(),
              baseline.c_str(), Median(ratios), *low, *high, goal.c_str());
  std::fflush(stdout);
}

// A figure that is one ratio, not one per round.
inline void ReportFigure(const std::string& what, const std::string& ours,
                         const std::string& baseline, double ratio, const std::string& goal) {
  std::printf("FIGURE\t%s\t%s\t%s\t%.2f\t-\t-\t%s\n", what.c_str(), ours.c_str(), baseline.c_str(),
              ratio, goal.c_str());
  std::fflush(stdout);
}

// A figure that has no baseline of its own.
inline void ReportValue(const std::string& what, const std::string& ours) {
  std::printf("FIGURE\t%s\t%s\t-\t-\t-\t-\t-\n", what.c_str(), ours.c_str());
  std::fflush(stdout);
}

}  // namespace velmobench
