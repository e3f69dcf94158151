// Seeds for hash maps. Each thread draws one random key pair from the
// operating system on first use; every new map takes the pair and bumps the
// first half, so no two maps share a seed and iteration order of a hash index
// never leaks into anything visible.
#pragma once

#include <cstdint>

namespace ov {

struct HashSeed {
  std::uint64_t k0 = 0;
  std::uint64_t k1 = 0;
};

HashSeed next_hash_seed();

// 32 bytes of the operating system's random source; false when it failed.
bool os_random_bytes(void* out, unsigned size);

}  // namespace ov
