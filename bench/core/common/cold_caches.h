// Growth figures (the time at 4 times the size over the time at the size)
// are only about the work when both sizes meet the caches alike. On a
// processor whose last-level cache holds the smaller size's data but not
// the larger's, warm repetitions serve the smaller one from the cache and
// the larger from memory, and the figure measures the cache. The cold
// variants of those benchmarks call `evict_caches` before each timed
// repetition (with the timing paused), so that both sizes start from
// memory.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace ov::bench {

// Touches every line of a buffer twice the size of the last-level cache (at
// least 64 MB, 1 GB where the size is not reported), each with a read and a
// write, so that whatever the caller touched before is written back and
// gone. Plain stores are used: a large memset may go around the cache.
inline void evict_caches() {
  static std::vector<unsigned char> buffer = [] {
    const long reported = sysconf(_SC_LEVEL3_CACHE_SIZE);
    const std::size_t llc = reported > 0 ? static_cast<std::size_t>(reported) : std::size_t{512} << 20;
    return std::vector<unsigned char>(std::max<std::size_t>(2 * llc, std::size_t{64} << 20), 1);
  }();
  volatile unsigned char* p = buffer.data();
  for (std::size_t i = 0; i < buffer.size(); i += 64) p[i] = static_cast<unsigned char>(p[i] + 1);
}

// `evict_caches` with the timing of `state` paused.
inline void evict_caches_untimed(benchmark::State& state) {
  state.PauseTiming();
  evict_caches();
  state.ResumeTiming();
}

}  // namespace ov::bench
