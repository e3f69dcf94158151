/*
 * Fills a buffer from the system's random source and hands out hash seeds: each thread seeds one
 * pair on first use, from random bytes or else from the clock, and each call returns that pair,
 * then bumps its first half.
 */
#include "core/util/random_state.h"

#include <sys/random.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace ov {

bool os_random_bytes(void* out, unsigned size) {
  auto* p = static_cast<unsigned char*>(out);
  unsigned done = 0;
  while (done < size) {
    // A short read resumes past the bytes already filled; an interrupted call is retried.
    ssize_t n = getrandom(p + done, size - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<unsigned>(n);
  }
  return true;
}

HashSeed next_hash_seed() {
  thread_local HashSeed seed = [] {
    HashSeed s;
    std::uint64_t keys[2];
    if (os_random_bytes(keys, sizeof keys)) {
      s.k0 = keys[0];
      s.k1 = keys[1];
    } else {
      // Seeds only spread keys over buckets; a weak seed costs speed, not correctness.
      auto t = static_cast<std::uint64_t>(
          std::chrono::steady_clock::now().time_since_epoch().count());
      s.k0 = t * 0x9E3779B97F4A7C15ull;
      s.k1 = reinterpret_cast<std::uintptr_t>(&s) ^ t;
    }
    return s;
  }();
  HashSeed out = seed;
  // Consecutive calls on one thread get different seeds.
  seed.k0 += 1;
  return out;
}

}  // namespace ov
