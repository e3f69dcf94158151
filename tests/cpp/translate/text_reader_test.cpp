// The shared reader kit: line splitting, byte order of names, Unicode upper
// case and the translation error's text.
#include "translate/model/text_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ov::translate {
namespace {

// After each next, line_number() is the 1-based number of the line just returned, which the check
// compares with the count collected so far. emplace_back copies the view into an owned
// std::string.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> out;
  LineIterator it(text);
  std::string_view line;
  while (it.next(line)) {
    out.emplace_back(line);
    EXPECT_EQ(it.line_number(), out.size());
  }
  return out;
}

struct LinesCase {
  std::string_view text;
  std::vector<std::string> lines;
};

class Lines : public ::testing::TestWithParam<LinesCase> {};

TEST_P(Lines, SplitAtLineFeeds) { EXPECT_EQ(lines_of(GetParam().text), GetParam().lines); }

// The cases show these rules. A final line feed adds no empty line. "\r\n" and a trailing '\r' are
// stripped, but a '\r' inside a line is kept. NUL bytes pass through, which is why that text is
// built with an explicit length of 5.
INSTANTIATE_TEST_SUITE_P(
    TextReader, Lines,
    ::testing::Values(LinesCase{"", {}}, LinesCase{"a", {"a"}}, LinesCase{"a\n", {"a"}},
                      LinesCase{"a\r\nb\r\n", {"a", "b"}}, LinesCase{"\n\n", {"", ""}},
                      LinesCase{"a\r\rb", {"a\r\rb"}}, LinesCase{"x\r", {"x"}},
                      LinesCase{std::string_view("a\0b\nc", 5), {std::string("a\0b", 3), "c"}}));

// byte_order returns indices sorted by unsigned bytes. 'A' sorts before 'a', "a10" before "a2",
// and a prefix before its extensions. The ninth byte separates "abcdefghA" from "abcdefghZ", and a
// byte above 0x7F sorts after 'z'.
TEST(TextReader, ByteOrderComparesBytesBeyondTheFirstEight) {
  const std::vector<std::string> names = {"b", "a10", "a2", "A", "abcdefghZ", "abcdefgh", "abcdefghA", "\xC3\xA9", "z"};
  const auto order = byte_order(static_cast<std::uint32_t>(names.size()),
                                [&](std::uint32_t i) -> const std::string& { return names[i]; });
  std::vector<std::string> sorted;
  for (std::uint32_t i : order) sorted.push_back(names[i]);
  EXPECT_EQ(sorted, (std::vector<std::string>{"A", "a10", "a2", "abcdefgh", "abcdefghA", "abcdefghZ", "b", "z",
                                              "\xC3\xA9"}));
}

// Enough names for the radix sort: short ones, ones sharing their first
// eight bytes, prefixes of others, repeats, bytes above 0x7F.
TEST(TextReader, ByteOrderOfManyNames) {
  std::vector<std::string> names;
  for (int i = 0; i < 3000; ++i) {
    // 7919 is prime and does not divide 3000, so k takes each value from 0 to 2999 once in
    // scrambled order. For example, i = 1 gives 7919 - 6000 = 1919.
    const int k = (i * 7919) % 3000;
    switch (k % 4) {
      case 0: names.push_back("x" + std::to_string(k)); break;
      case 1: names.push_back("longname_" + std::to_string(k)); break;
      case 2: names.push_back("\xC3\xA9" + std::to_string(k)); break;
      // Runs of 1 to 9 'a' characters produce many repeats, and each run is a prefix of the longer
      // ones.
      default: names.push_back(std::string(1 + k % 9, 'a')); break;
    }
  }
  const auto order = byte_order(static_cast<std::uint32_t>(names.size()),
                                [&](std::uint32_t i) -> const std::string& { return names[i]; });
  std::vector<std::string> sorted;
  for (std::uint32_t i : order) sorted.push_back(names[i]);
  std::vector<std::string> want = names;
  // std::string compares through char_traits<char>, which orders bytes as unsigned char, so this
  // gives the byte order the radix sort must match.
  std::stable_sort(want.begin(), want.end());
  EXPECT_EQ(sorted, want);
}

TEST(TextReader, UpperCaseIsFullUnicode) {
  EXPECT_EQ(upper_case("Bounds end"), "BOUNDS END");
  // The output can be longer than the input, so the mapping is not done byte for byte in place.
  EXPECT_EQ(upper_case("stra\xC3\x9F" "e"), "STRASSE");                   // one letter becomes two
  EXPECT_EQ(upper_case("\xC4\xB1"), "I");                                 // dotless i
  EXPECT_EQ(upper_case("\xCE\x90"), "\xCE\x99\xCC\x88\xCC\x81");          // one letter becomes three
  EXPECT_EQ(upper_case(""), "");
}

TEST(TextReader, TranslationErrorJoinsItsPieces) {
  // The pieces are joined in order, and the empty last piece adds nothing.
  const Error e = translation_error({"Invalid RHS line: ", std::string_view("x y"), ""});
  EXPECT_EQ(e.kind(), ErrorKind::Translation);
  // payload() holds only the joined text, without the kind's prefix that message() carries in the
  // other tests.
  EXPECT_EQ(e.payload(), "Invalid RHS line: x y");
  EXPECT_EQ(translation_error("whole").payload(), "whole");
}

}  // namespace
}  // namespace ov::translate
