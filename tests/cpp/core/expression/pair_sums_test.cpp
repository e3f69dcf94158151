#include "core/expression/term/pair_sums.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "../simd/isa_cases.h"

namespace ov {
namespace {

constexpr std::uint64_t kQuietBit = std::uint64_t{1} << 51;

double nan_with(std::uint64_t payload, bool negative) {
  return std::bit_cast<double>((negative ? std::uint64_t{1} << 63 : 0) | 0x7FF0000000000000ull | payload);
}

// What x86 passes on for up + low: the first NaN operand, made quiet.
std::uint64_t expected_bits(double up, double low) {
  if (std::isnan(up)) return std::bit_cast<std::uint64_t>(up) | kQuietBit;
  if (std::isnan(low)) return std::bit_cast<std::uint64_t>(low) | kQuietBit;
  return std::bit_cast<std::uint64_t>(up + low);
}

class PairSumsTest : public ::testing::TestWithParam<std::tuple<simd::Isa, PairStores>> {};

// Every length around the four-wide steps, from several starts, the room
// aligned to 16 bytes and not (streamed stores fall back to the cached way
// there); signalling and quiet NaN in either operand or both, and sums of
// 0.0 and -0.0 (the zero flag) at any position.
TEST_P(PairSumsTest, WritesTheScalarTermsToTheBit) {
  const auto [isa, stores] = GetParam();
  OV_SKIP_UNLESS_RUNS(isa, pair_sums_form(isa, stores));
  constexpr std::size_t kWidth = 23;
  std::vector<double> up(kWidth), low(kWidth);
  for (std::size_t j = 0; j < kWidth; ++j) {
    up[j] = static_cast<double>(j * 7 % 5) - 1.5;
    low[j] = static_cast<double>(j * 3 % 7) * 0.25;
  }
  up[3] = nan_with(5, false);                 // signalling, alone
  low[6] = nan_with(kQuietBit | 9, true);     // quiet, negative, alone
  up[9] = nan_with(11, true);                 // both NaN: the row's goes on
  low[9] = nan_with(kQuietBit | 13, false);
  const std::size_t zero_at[] = {12, 17};
  up[12] = 0.5, low[12] = -0.5;               // 0.0
  up[17] = -0.0, low[17] = -0.0;              // -0.0
  for (std::size_t from = 0; from < 5; ++from) {
    for (std::size_t n = from; n <= kWidth; ++n) {
      for (std::size_t shift : {0, 8}) {
        // The room at a 16-byte boundary, or 8 bytes past one.
        std::vector<unsigned char> raw((kWidth + 2) * sizeof(OneVarTerm));
        const auto base = (reinterpret_cast<std::uintptr_t>(raw.data()) + 15) & ~std::uintptr_t{15};
        auto* out = reinterpret_cast<OneVarTerm*>(base + shift);
        const bool zero = write_pair_sums(up.data(), low.data(), from, n, out, isa, stores);
        bool want_zero = false;
        for (std::size_t j = from; j < n; ++j) {
          const OneVarTerm& t = out[j - from];
          EXPECT_EQ(t.idx, j) << "from " << from << " n " << n << " shift " << shift;
          EXPECT_EQ(std::bit_cast<std::uint64_t>(t.bias), expected_bits(up[j], low[j]))
              << "column " << j << ", from " << from << " n " << n << " shift " << shift;
          for (std::size_t z : zero_at) want_zero |= j == z;
        }
        EXPECT_EQ(zero, want_zero) << "from " << from << " n " << n << " shift " << shift;
      }
    }
  }
}

std::string form_name(const ::testing::TestParamInfo<std::tuple<simd::Isa, PairStores>>& info) {
  const auto [isa, stores] = info.param;
  return simd::isa_case_name(isa, pair_sums_form(isa, PairStores::Cached)) +
         (stores == PairStores::Streamed ? "_streamed" : "_cached");
}

INSTANTIATE_TEST_SUITE_P(Forms, PairSumsTest,
                         ::testing::Combine(::testing::ValuesIn(simd::kIsas),
                                            ::testing::Values(PairStores::Cached, PairStores::Streamed)),
                         form_name);

}  // namespace
}  // namespace ov
