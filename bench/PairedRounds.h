// Alternating, paired rounds: each round runs every side once, in an order
// that turns from round to round, so that changes in the machine's load and
// the order itself hit every side alike. A figure is then the median of the
// rounds' own ratios, never a ratio of medians taken from different rounds.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace velmobench {

// seconds[side][round] for `sides`, each a run that returns its own time in
// seconds (so that it can leave its set-up and checks out), after one
// warm-up run of each.
inline std::vector<std::vector<double>> PairedRounds(
    int rounds, const std::vector<std::function<double()>>& sides) {
  const size_t count = sides.size();
  std::vector<std::vector<double>> seconds(count);
  // One unmeasured run of each side first: a process's first transfer pays
  // once for what its later ones reuse (a first 512 MiB body took 2 to 3
  // times as long as the next ones).
  for (const auto& side : sides) side();
  for (int round = 0; round < rounds; ++round) {
    for (size_t k = 0; k < count; ++k) {
      // Forwards on even rounds, backwards on odd ones, shifted by one each
      // time: with two sides, each goes first in turn.
      const size_t shifted = (k + static_cast<size_t>(round / 2)) % count;
      const size_t side = round % 2 == 0 ? shifted : count - 1 - shifted;
      seconds[side].push_back(sides[side]());
    }
  }
  return seconds;
}

// The time of `run`, which returns whether it succeeded; exits the benchmark
// when it did not.
template <typename Run>
double TimeOf(Run run, const char* what) {
  const auto start = std::chrono::steady_clock::now();
  const bool ok = run();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!ok) {
    std::fprintf(stderr, "%s failed\n", what);
    std::exit(1);
  }
  return seconds;
}

// a[i] / b[i] for each round.
inline std::vector<double> RoundRatios(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> ratios;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) ratios.push_back(a[i] / b[i]);
  return ratios;
}

}  // namespace velmobench
