/*
 * Checks the ChaCha block function against fixed outputs at two round counts, then the seeded
 * ChaCha12 generator: the key derived from a seed, the word stream across a block edge, how 64-bit
 * draws split into words, and OS-keyed instances. The uniform integer and real distributions are
 * then tested as consumers of that seeded stream, through fixed sample sequences, their range
 * errors and bound checks.
 */
#include "core/util/chacha.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/util/uniform.h"

namespace ov {
namespace {

using Words = std::array<std::uint32_t, 16>;

// The block test input of RFC 7539 (key 00..1f, block counter 1, nonce
// 00:00:00:09:00:00:00:4a:00:00:00:00), laid out as the 64-bit-counter
// variant reads it: words 12-13 the counter, 14-15 the stream.
Words rfc_input() {
  // The key words pack bytes 0 through 31 little-endian, so word 4 is 0x03020100.
  Words in = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};
  for (int i = 0; i < 8; ++i) {
    std::uint32_t w = 0;
    for (int b = 0; b < 4; ++b) w |= static_cast<std::uint32_t>(4 * i + b) << (8 * b);
    in[4 + i] = w;
  }
  // Word 12 is the counter of 1. Words 13 to 15 hold the nonce's three 4-byte groups, each read
  // little-endian, so bytes 00:00:00:09 become 0x09000000.
  in[12] = 1;
  in[13] = 0x09000000;
  in[14] = 0x4a000000;
  in[15] = 0;
  return in;
}

struct BlockCase {
  // The number of double rounds: 10 gives the 20-round function, 6 the 12-round one.
  int double_rounds;
  Words expected;
};

class ChaChaBlockTest : public ::testing::TestWithParam<BlockCase> {};

TEST_P(ChaChaBlockTest, MatchesReference) {
  Words out{};
  chacha_block(rfc_input(), GetParam().double_rounds, out);
  EXPECT_EQ(out, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Vectors, ChaChaBlockTest,
    ::testing::Values(
        // The RFC's own 20-round output.
        BlockCase{10, {0xe4e7f110, 0x15593bd1, 0x1fdd0f50, 0xc47120a3, 0xc7f4d1c7, 0x0368c033,
                       0x9aaa2204, 0x4e6cd4c3, 0x466482d2, 0x09aa9f07, 0x05d7c214, 0xa2028bd9,
                       0xd19c12b5, 0xb94e16de, 0xe883d0cb, 0x4e3c50a2}},
        // The same input through 12 rounds of the reference algorithm.
        BlockCase{6, {0x66138b7f, 0x9937c777, 0x7d77e7e3, 0xccd8e616, 0x39ce87c7, 0xc6904969,
                      0x0287e028, 0x0b19e99c, 0x1ae34bda, 0x0221fec3, 0x7c73ada9, 0xb0a32ff8,
                      0x33b6686e, 0x825cc671, 0x0a049972, 0xa0a81bde}}));

TEST(ChaCha12RngTest, KeyFromSeedIsPcgWords) {
  const std::uint32_t expected[8] = {0xf973f2ec, 0x45cdb581, 0x7346f087, 0xad6cad06,
                                     0xe3a3d0d0, 0x67e71733, 0x72ea9bf2, 0xfe7d8ad7};
  // key_from_seed yields key bytes, which are rebuilt into little-endian words. The top byte is
  // widened to unsigned before its 24-bit shift.
  auto key = ChaCha12Rng::key_from_seed(0);
  for (int i = 0; i < 8; ++i) {
    std::uint32_t w = key[4 * i] | (key[4 * i + 1] << 8) | (key[4 * i + 2] << 16) |
                      (static_cast<std::uint32_t>(key[4 * i + 3]) << 24);
    EXPECT_EQ(w, expected[i]) << i;
  }
}

// Twenty words cross the first block boundary.
TEST(ChaCha12RngTest, SeedZeroStream) {
  const std::vector<std::uint32_t> expected = {
      0xcd2c6f7f, 0xbb2a3fb2, 0x8e27697b, 0xc6017c94, 0xcf310a16, 0x069dc102, 0xabe5f6d0,
      0x958b761d, 0xdee17b11, 0x431d9d54, 0x1f71c422, 0xc5a0ef11, 0x12037913, 0x37fc854f,
      0xc9ff61c7, 0xcb30ce1a, 0x9e0d7fac, 0xbfd4a4ae, 0x87b83854, 0xf80c4de3};
  // A block holds 16 words, so the last four expected words come from the second block.
  auto rng = ChaCha12Rng::from_seed(0);
  std::vector<std::uint32_t> got;
  for (std::size_t i = 0; i < expected.size(); ++i) got.push_back(rng.next_u32());
  EXPECT_EQ(got, expected);
}

// A 64-bit draw takes two words, low half first, also across a block edge.
TEST(ChaCha12RngTest, WideDrawsTakeLowWordFirst) {
  auto words = ChaCha12Rng::from_seed(0);
  auto wide = ChaCha12Rng::from_seed(0);
  std::vector<std::uint64_t> w;
  for (int i = 0; i < 18; ++i) w.push_back(words.next_u32());
  // The wide values are 64-bit, so the shift by 32 keeps the high word; the first draw is words 0
  // and 1.
  EXPECT_EQ(wide.next_u64(), (w[1] << 32) | w[0]);
  // The first wide draw plus thirteen words consume words 0 to 14. The next wide draw therefore
  // takes word 15, the last of the first block, and word 16, the first of the second, before word
  // 17 follows.
  for (int i = 2; i < 15; ++i) (void)wide.next_u32();
  EXPECT_EQ(wide.next_u64(), (w[16] << 32) | w[15]);
  EXPECT_EQ(wide.next_u32(), w[17]);
}

TEST(ChaCha12RngTest, OsKeysDiffer) {
  auto a = ChaCha12Rng::from_os();
  auto b = ChaCha12Rng::from_os();
  // Fails only if two OS-keyed generators happen to give the same first 64-bit draw.
  EXPECT_NE(a.next_u64(), b.next_u64());
}

TEST(UniformTest, IntegerDrawsFromSeed) {
  auto rng = ChaCha12Rng::from_seed(7);
  // The expected samples depend on this exact offset into the seed-7 stream.
  for (int i = 0; i < 10; ++i) (void)rng.next_u32();  // ten binary and spin draws
  auto small = UniformInt64::make(3, 10);
  ASSERT_TRUE(small.ok());
  std::vector<std::int64_t> got;
  for (int i = 0; i < 5; ++i) got.push_back(small->sample(rng));
  EXPECT_EQ(got, (std::vector<std::int64_t>{10, 4, 5, 4, 8}));
  // The span from -5 to INT64_MAX exceeds the signed range but still fits an unsigned 64-bit
  // width.
  auto big = UniformInt64::make(-5, INT64_MAX);
  got.clear();
  for (int i = 0; i < 3; ++i) got.push_back(big->sample(rng));
  EXPECT_EQ(got, (std::vector<std::int64_t>{190246137714806781, 5800239757738146834,
                                            8133099153858465651}));
}

TEST(UniformTest, RealDrawsFromSeed) {
  // Replays the same draws as IntegerDrawsFromSeed so that the real samples continue from the same
  // stream position.
  auto rng = ChaCha12Rng::from_seed(7);
  for (int i = 0; i < 10; ++i) (void)rng.next_u32();
  auto small = UniformInt64::make(3, 10);
  for (int i = 0; i < 5; ++i) (void)small->sample(rng);
  auto big = UniformInt64::make(-5, INT64_MAX);
  for (int i = 0; i < 3; ++i) (void)big->sample(rng);
  auto unit = UniformReal::make(-1.0, 1.0);
  ASSERT_TRUE(unit.ok());
  std::vector<double> got;
  for (int i = 0; i < 5; ++i) got.push_back(unit->sample(rng));
  EXPECT_EQ(got, (std::vector<double>{0.7783272542941049, 0.1356156128119561,
                                      0.0027628791929086294, 0.287143296601428,
                                      -0.17295868316501495}));
  auto wide = UniformReal::make(0.5, 1e10);
  got.clear();
  for (int i = 0; i < 3; ++i) got.push_back(wide->sample(rng));
  EXPECT_EQ(got, (std::vector<double>{3783315886.6482077, 4788323205.6923065, 7870037668.400281}));
}

TEST(UniformTest, FullIntegerRangeTakesRawWords) {
  auto a = ChaCha12Rng::from_seed(3);
  auto b = ChaCha12Rng::from_seed(3);
  auto all = UniformInt64::make(INT64_MIN, INT64_MAX);
  ASSERT_TRUE(all.ok());
  // The full signed range maps the raw 64-bit draw straight to a signed value.
  EXPECT_EQ(all->sample(a), static_cast<std::int64_t>(b.next_u64()));
  auto one = UniformInt64::make(5, 5);
  EXPECT_EQ(one->sample(a), 5);
}

struct RangeErrorCase {
  double lo;
  double hi;
  const char* message;
};

// Both error texts share the prefix that marks a sampling failure.
constexpr const char* kEmpty =
    "random sampling failed due to: low > high (or equal if exclusive) in uniform distribution";
constexpr const char* kNonFinite =
    "random sampling failed due to: Non-finite range in uniform distribution";

class UniformRealErrorTest : public ::testing::TestWithParam<RangeErrorCase> {};

TEST_P(UniformRealErrorTest, Rejects) {
  auto r = UniformReal::make(GetParam().lo, GetParam().hi);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UniformRealErrorTest,
    ::testing::Values(RangeErrorCase{1.0, 0.0, kEmpty}, RangeErrorCase{NAN, 1.0, kEmpty},
                      RangeErrorCase{0.0, NAN, kEmpty},
                      RangeErrorCase{0.0, 1.7976931348623157e308, kNonFinite},
                      RangeErrorCase{-INFINITY, 0.0, kNonFinite}));

TEST(UniformTest, RealStaysWithinBounds) {
  auto rng = ChaCha12Rng::from_seed(11);
  // An ordinary range, a single point, huge magnitudes with a tiny relative width, and tiny values
  // around zero. Every draw must stay within the closed range, and equal real bounds are accepted.
  for (auto [lo, hi] : {std::pair{-1.0, 1.0}, std::pair{2.0, 2.0}, std::pair{1e300, 1.0000001e300},
                        std::pair{-1e-300, 1e-300}}) {
    auto d = UniformReal::make(lo, hi);
    ASSERT_TRUE(d.ok());
    for (int i = 0; i < 2000; ++i) {
      double v = d->sample(rng);
      ASSERT_TRUE(v >= lo && v <= hi) << v;
    }
  }
  // Integer bounds in reverse order give the same empty-range message as reals.
  auto empty = UniformInt64::make(2, 1);
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().message(), kEmpty);
}

}  // namespace
}  // namespace ov
