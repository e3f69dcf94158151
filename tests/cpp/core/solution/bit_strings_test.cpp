#include "core/solution/bit_strings.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace ov {
namespace {

std::vector<std::string> random_strings(std::size_t n, std::size_t width, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::string> out(n, std::string(width, '0'));
  for (auto& s : out) {
    for (char& c : s) c = static_cast<char>('0' + (rng() & 1));
  }
  return out;
}

std::vector<std::string_view> views(const std::vector<std::string>& strings) {
  return {strings.begin(), strings.end()};
}

// Widths and counts on both sides of the 8-character steps and of the 64 x 64
// squares, so partial steps, partial words and a short last block all occur.
class BitStringsShapes : public ::testing::TestWithParam<std::pair<std::size_t, std::size_t>> {};

TEST_P(BitStringsShapes, EveryPositionReadsItsCharacterOfEveryString) {
  auto [n, width] = GetParam();
  const auto strings = random_strings(n, width, static_cast<unsigned>(n * 1000 + width));
  for (BitKernel kernel : {BitKernel::Scalar, best_bit_kernel()}) {
    auto packed = BitStringColumns::pack(views(strings), width, kernel);
    ASSERT_TRUE(packed.ok());
    const BitStringColumns& bits = packed.value();
    EXPECT_EQ(bits.size(), n);
    for (std::size_t p = 0; p < width; ++p) {
      std::vector<double> out{7.0};  // appended to, not replaced
      bits.append_position(p, 1.0, -1.0, out, kernel);
      ASSERT_EQ(out.size(), n + 1);
      EXPECT_EQ(out[0], 7.0);
      for (std::size_t i = 0; i < n; ++i) {
        ASSERT_EQ(out[i + 1], strings[i][p] == '1' ? -1.0 : 1.0) << "string " << i << " position " << p;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, BitStringsShapes,
                         ::testing::Values(std::pair<std::size_t, std::size_t>{1, 1}, std::pair{3, 7},
                                           std::pair{64, 8}, std::pair{65, 64}, std::pair{130, 100},
                                           std::pair{700, 129}, std::pair{2, 0}, std::pair{0, 5}));

TEST(BitStrings, TheFirstFaultyStringInOrderIsReported) {
  struct Case {
    std::vector<std::string> strings;
    ErrorKind kind;
    std::string text;
  };
  std::vector<std::string> late_length = random_strings(200, 9, 1);
  late_length[150] = "0101";
  late_length[170] = "01x10101";
  std::vector<std::string> char_then_length = random_strings(10, 9, 2);
  char_then_length[3][8] = '2';  // in the tail past the 8-character step
  char_then_length[5] = "0";
  std::vector<std::string> in_step = random_strings(3, 16, 3);
  in_step[1][4] = '/';  // one below '0': caught by the 8-character test too
  const Case cases[] = {
      {late_length, ErrorKind::SampleIncorrectLength, "sample at index '150' has an unexpected length"},
      {char_then_length, ErrorKind::Translation, "unexpected char in bitstring."},
      {in_step, ErrorKind::Translation, "unexpected char in bitstring."},
  };
  for (BitKernel kernel : {BitKernel::Scalar, best_bit_kernel()}) {
    for (const Case& c : cases) {
      auto r = BitStringColumns::pack(views(c.strings), c.strings[0].size(), kernel);
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().kind(), c.kind);
      EXPECT_EQ(r.error().payload(), c.text);
    }
    // Bytes that differ from '0' or '1' only outside the low bit are refused,
    // in a whole word and in the last, partial one.
    for (std::size_t width : {64u, 77u}) {
      for (char c : std::string("pq\xB0\xB1 ")) {
        for (std::size_t at : {std::size_t{13}, width - 1}) {
          std::string s(width, '1');
          s[at] = c;
          const std::vector<std::string_view> one{s};
          EXPECT_FALSE(BitStringColumns::pack(one, width, kernel).ok()) << int(c) << " at " << at;
        }
      }
    }
  }
}

}  // namespace
}  // namespace ov
