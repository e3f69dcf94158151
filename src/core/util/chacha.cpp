// ChaCha12 stream generator. The block function is the plain quarter-round
// form; four blocks are produced per refill so that the compiler can keep the
// working state in registers and the per-word draw stays a load.
#include "core/util/chacha.h"

#include <cerrno>
#include <string>

#include "core/util/random_state.h"
#include "error/error.h"
#include "error/internal_failure.h"

namespace ov {
namespace {

constexpr std::uint32_t kConstants[4] = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};

constexpr std::uint32_t rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline void quarter(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d) {
  a += b;
  d = rotl(d ^ a, 16);
  c += d;
  b = rotl(b ^ c, 12);
  a += b;
  d = rotl(d ^ a, 8);
  c += d;
  b = rotl(b ^ c, 7);
}

std::uint32_t load_le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

void chacha_block(const std::array<std::uint32_t, 16>& input, int double_rounds,
                  std::array<std::uint32_t, 16>& output) {
  std::array<std::uint32_t, 16> x = input;
  for (int r = 0; r < double_rounds; ++r) {
    quarter(x[0], x[4], x[8], x[12]);
    quarter(x[1], x[5], x[9], x[13]);
    quarter(x[2], x[6], x[10], x[14]);
    quarter(x[3], x[7], x[11], x[15]);
    quarter(x[0], x[5], x[10], x[15]);
    quarter(x[1], x[6], x[11], x[12]);
    quarter(x[2], x[7], x[8], x[13]);
    quarter(x[3], x[4], x[9], x[14]);
  }
  for (int i = 0; i < 16; ++i) output[i] = x[i] + input[i];
}

ChaCha12Rng::ChaCha12Rng(const Key& key) {
  for (int i = 0; i < 4; ++i) state_[i] = kConstants[i];
  for (int i = 0; i < 8; ++i) state_[4 + i] = load_le32(key.data() + 4 * i);
  // Words 12-15: block counter 0 and stream 0.
}

ChaCha12Rng::Key ChaCha12Rng::key_from_seed(std::uint64_t seed) {
  constexpr std::uint64_t kMul = 0x5851F42D4C957F2Dull;
  constexpr std::uint64_t kInc = 0xA17654E46FBE17F3ull;
  Key key{};
  std::uint64_t s = seed;
  for (int i = 0; i < 8; ++i) {
    s = s * kMul + kInc;
    auto xorshifted = static_cast<std::uint32_t>((s >> 45) ^ (s >> 27));
    auto rot = static_cast<int>(s >> 59);
    std::uint32_t w = (xorshifted >> rot) | (xorshifted << ((32 - rot) & 31));
    for (int b = 0; b < 4; ++b) key[4 * i + b] = static_cast<std::uint8_t>(w >> (8 * b));
  }
  return key;
}

ChaCha12Rng ChaCha12Rng::from_seed(std::uint64_t seed) { return ChaCha12Rng(key_from_seed(seed)); }

ChaCha12Rng ChaCha12Rng::from_os() {
  Key key{};
  if (!os_random_bytes(key.data(), static_cast<unsigned>(key.size()))) {
    int code = errno;
    fail("could not read random bytes from the operating system: " + os_error_text(code));
  }
  return ChaCha12Rng(key);
}

void ChaCha12Rng::refill() {
  std::array<std::uint32_t, 16> block;
  for (std::size_t b = 0; b < kBlocksPerRefill; ++b) {
    chacha_block(state_, 6, block);
    for (std::size_t i = 0; i < 16; ++i) buffer_[16 * b + i] = block[i];
    // The 64-bit block counter, low word first; it wraps after 2^64 blocks.
    if (++state_[12] == 0) ++state_[13];
  }
  index_ = 0;
}

}  // namespace ov
