// The seedable generator behind random samples: ChaCha with 12 rounds in its
// 64-bit-counter layout (constants, 32-byte key, block counter in words 12-13
// low word first, stream number 0 in words 14-15). Output words are consumed
// strictly in order across block boundaries; a 64-bit draw takes two words,
// low half first. The same key always gives the same stream, bit for bit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace ov {

// One ChaCha block: the input state after `double_rounds` double rounds, plus
// the input state (the final addition included).
void chacha_block(const std::array<std::uint32_t, 16>& input, int double_rounds,
                  std::array<std::uint32_t, 16>& output);

class ChaCha12Rng {
 public:
  using Key = std::array<std::uint8_t, 32>;

  explicit ChaCha12Rng(const Key& key);
  // The key's eight words come from a PCG XSH-RR step over the seed, so
  // nearby seeds still give unrelated streams.
  static ChaCha12Rng from_seed(std::uint64_t seed);
  // A key from the operating system's random source; its failure is an
  // internal failure naming the system's error.
  static ChaCha12Rng from_os();
  static Key key_from_seed(std::uint64_t seed);

  std::uint32_t next_u32() {
    if (index_ == kBufferWords) refill();
    return buffer_[index_++];
  }
  std::uint64_t next_u64() {
    std::uint64_t low = next_u32();
    std::uint64_t high = next_u32();
    return (high << 32) | low;
  }

 private:
  // Four blocks per refill: the block function is cheap per call, and this
  // keeps the per-word path to one compare and one load; one block per lane
  // of the vectorised refill. Exercised by
  // bench/core/solution/random_sampling_bench.cpp BM_ChaCha12Words; not tuned.
  static constexpr std::size_t kBlocksPerRefill = 4;
  static constexpr std::size_t kBufferWords = 16 * kBlocksPerRefill;

  void refill();

  std::array<std::uint32_t, 16> state_{};
  std::array<std::uint32_t, kBufferWords> buffer_{};
  std::size_t index_ = kBufferWords;
};

}  // namespace ov
