// ChaCha12 stream generator. `chacha_block` is the plain one-block form (the
// reference the tests check); the generator computes four blocks per refill
// side by side in vector lanes, so the per-word draw stays a load.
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

// Four consecutive blocks at once: lane b of every vector is word i of
// block b, so each quarter round is a handful of 4-lane adds, xors and
// rotates (plain SSE2). The words then go to the buffer block by block.
void ChaCha12Rng::refill() {
  static_assert(kBlocksPerRefill == 4, "one lane per block");
  using U32x4 = std::uint32_t __attribute__((vector_size(16)));
  U32x4 in[16];
  for (int i = 0; i < 16; ++i) in[i] = U32x4{state_[i], state_[i], state_[i], state_[i]};
  // Per-lane 64-bit counters: counter + b, carrying into the high word.
  std::uint64_t counter = (static_cast<std::uint64_t>(state_[13]) << 32) | state_[12];
  for (std::uint32_t b = 0; b < 4; ++b) {
    std::uint64_t c = counter + b;
    in[12][b] = static_cast<std::uint32_t>(c);
    in[13][b] = static_cast<std::uint32_t>(c >> 32);
  }
  U32x4 x[16];
  for (int i = 0; i < 16; ++i) x[i] = in[i];
  auto rot = [](U32x4 v, int n) { return (v << n) | (v >> (32 - n)); };
  auto quarter4 = [&](int a, int b, int c, int d) {
    x[a] += x[b];
    x[d] = rot(x[d] ^ x[a], 16);
    x[c] += x[d];
    x[b] = rot(x[b] ^ x[c], 12);
    x[a] += x[b];
    x[d] = rot(x[d] ^ x[a], 8);
    x[c] += x[d];
    x[b] = rot(x[b] ^ x[c], 7);
  };
  for (int r = 0; r < 6; ++r) {
    quarter4(0, 4, 8, 12);
    quarter4(1, 5, 9, 13);
    quarter4(2, 6, 10, 14);
    quarter4(3, 7, 11, 15);
    quarter4(0, 5, 10, 15);
    quarter4(1, 6, 11, 12);
    quarter4(2, 7, 8, 13);
    quarter4(3, 4, 9, 14);
  }
  for (int i = 0; i < 16; ++i) {
    U32x4 out = x[i] + in[i];
    for (int b = 0; b < 4; ++b) buffer_[16 * b + i] = out[b];
  }
  // The 64-bit block counter, low word first; it wraps after 2^64 blocks.
  counter += kBlocksPerRefill;
  state_[12] = static_cast<std::uint32_t>(counter);
  state_[13] = static_cast<std::uint32_t>(counter >> 32);
  index_ = 0;
}

}  // namespace ov
