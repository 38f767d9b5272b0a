/* Measures the simulated serial line: characters per second while the
   start-up text prints (the line's ceiling is 3840), and the time from the
   simulator's start to the first prompt. Prints figures; asserts nothing. */
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "sim_harness.h"
#include "transcripts.h"

int main(int argc, char **argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  for (int i = 0; i < runs; ++i) {
    e2e::SimBoard board(e2e::SimBoard::Config{{}, false});
    const std::string startup = board.Read(e2e::kStartup.size());
    const auto times = board.ByteTimes();
    if (startup != e2e::kStartup || times.size() < e2e::kStartup.size()) {
      std::fprintf(stderr, "run %d: unexpected start-up output\n", i);
      return 1;
    }
    using ms = std::chrono::duration<double, std::milli>;
    const double span = ms(times[e2e::kStartup.size() - 1] - times[0]).count();
    const double toPrompt = ms(times[e2e::kStartup.size() - 1] - board.StartTime()).count();
    const double cps = static_cast<double>(e2e::kStartup.size() - 1) / (span / 1000.0);
    std::printf(
        "run %d: %zu characters, %.1f chars/s (%.1f%% of 3840), first prompt after %.1f ms\n", i,
        e2e::kStartup.size(), cps, 100.0 * cps / 3840.0, toPrompt);
  }
  return 0;
}
