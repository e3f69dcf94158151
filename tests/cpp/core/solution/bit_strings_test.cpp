#include "core/solution/bit_strings.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "../simd/isa_cases.h"

namespace ov {
namespace {

using simd::Isa;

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
// squares, so partial steps, partial words and a short last block all occur;
// each on every instruction set.
using Shape = std::pair<std::size_t, std::size_t>;  // strings, width
class BitStringsShapes : public ::testing::TestWithParam<std::tuple<Shape, Isa>> {};

TEST_P(BitStringsShapes, EveryPositionReadsItsCharacterOfEveryString) {
  auto [shape, isa] = GetParam();
  auto [n, width] = shape;
  OV_SKIP_UNLESS_RUNS(isa, bit_strings_form(isa));
  const auto strings = random_strings(n, width, static_cast<unsigned>(n * 1000 + width));
  auto packed = BitStringColumns::pack(views(strings), width, isa);
  ASSERT_TRUE(packed.ok());
  const BitStringColumns& bits = packed.value();
  EXPECT_EQ(bits.size(), n);
  for (std::size_t p = 0; p < width; ++p) {
    ValueList out{7.0};  // appended to, not replaced
    bits.append_position(p, 1.0, -1.0, out, isa);
    ASSERT_EQ(out.size(), n + 1);
    EXPECT_EQ(out[0], 7.0);
    for (std::size_t i = 0; i < n; ++i) {
      ASSERT_EQ(out[i + 1], strings[i][p] == '1' ? -1.0 : 1.0) << "string " << i << " position " << p;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, BitStringsShapes,
                         ::testing::Combine(::testing::Values(Shape{1, 1}, Shape{3, 7}, Shape{64, 8}, Shape{65, 64},
                                                              Shape{130, 100}, Shape{700, 129}, Shape{2, 0},
                                                              Shape{0, 5}),
                                            ::testing::ValuesIn(simd::kIsas)),
                         [](const auto& info) {
                           const Shape shape = std::get<0>(info.param);
                           const Isa isa = std::get<1>(info.param);
                           return std::to_string(shape.first) + "x" + std::to_string(shape.second) + "_" +
                                  simd::isa_case_name(isa, bit_strings_form(isa));
                         });

class BitStringsFaults : public ::testing::TestWithParam<Isa> {};

TEST_P(BitStringsFaults, TheFirstFaultyStringInOrderIsReported) {
  const Isa isa = GetParam();
  OV_SKIP_UNLESS_RUNS(isa, bit_strings_form(isa));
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
  for (const Case& c : cases) {
    auto r = BitStringColumns::pack(views(c.strings), c.strings[0].size(), isa);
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
        EXPECT_FALSE(BitStringColumns::pack(one, width, isa).ok()) << int(c) << " at " << at;
      }
    }
  }
}

// A packer takes strings beyond the count it expected, and its width is
// the first string's: finished at another width, the first string is the
// faulty one; with no strings, any width holds.
TEST(BitStringsPacker, GrowsPastItsGuessAndChecksTheWidthAtTheEnd) {
  const auto strings = random_strings(300, 70, 4);
  BitStringColumns::Packer grown(70, 1);
  for (const std::string& s : strings) grown.add(s);
  auto bits = std::move(grown).finish(70);
  ASSERT_TRUE(bits.ok());
  ASSERT_EQ(bits.value().size(), 300u);
  ValueList out;
  bits.value().append_position(69, 0.0, 1.0, out);
  for (std::size_t i = 0; i < 300; ++i) ASSERT_EQ(out[i], strings[i][69] == '1' ? 1.0 : 0.0) << i;

  BitStringColumns::Packer narrow(70, 300);
  for (const std::string& s : strings) narrow.add(s);
  auto wrong = std::move(narrow).finish(71);
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().payload(), "sample at index '0' has an unexpected length");

  auto none = BitStringColumns::Packer(70, 5).finish(3);
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(none.value().width(), 3u);
  EXPECT_EQ(none.value().size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Sets, BitStringsFaults, ::testing::ValuesIn(simd::kIsas), [](const auto& info) {
  return simd::isa_case_name(info.param, bit_strings_form(info.param));
});

}  // namespace
}  // namespace ov
