// Option words of a printed solution: exact, case-sensitive, untrimmed
// matches, and the refusal texts quoting the word unchanged.
#include "io/format_mode.h"

#include <gtest/gtest.h>

namespace ov {
namespace {

// Only the exact lowercase words match: a capital, a blank on either side, the empty word and a
// plural are all refused.
TEST(OptionWords, LayoutWords) {
  EXPECT_EQ(parse_layout("row").value, Layout::Row);
  EXPECT_EQ(parse_layout("column").value, Layout::Column);
  for (const char* word : {"Row", " row", "row ", "", "columns"}) {
    auto parsed = parse_layout(word);
    EXPECT_FALSE(parsed.value) << word;
    // The refusal quotes the word unchanged, blanks included, then lists the accepted words.
    EXPECT_EQ(parsed.error,
              std::string("Invalid spec '") + word + "'. Expected one of 'row', 'column'.");
  }
}

// Metadata positions follow the same rule; the empty word is quoted as ''.
TEST(OptionWords, MetadataWords) {
  EXPECT_EQ(parse_metadata_position("before").value, MetadataPosition::Before);
  EXPECT_EQ(parse_metadata_position("after").value, MetadataPosition::After);
  EXPECT_EQ(parse_metadata_position("hide").value, MetadataPosition::Hide);
  auto empty = parse_metadata_position("");
  EXPECT_FALSE(empty.value);
  EXPECT_EQ(empty.error, "Invalid spec ''. Expected one of 'before', 'after', 'hide'.");
  EXPECT_EQ(parse_metadata_position("Hide").error,
            "Invalid spec 'Hide'. Expected one of 'before', 'after', 'hide'.");
}

// These values are pinned here, so changing a plain default fails this test.
TEST(OptionWords, PlainDefaults) {
  PrintOptions d = PrintOptions::plain_defaults();
  EXPECT_EQ(d.layout, Layout::Column);
  EXPECT_EQ(d.max_line_len, 80u);
  EXPECT_EQ(d.max_col_len, 5u);
  EXPECT_EQ(d.max_lines, 10u);
  EXPECT_EQ(d.max_var_name_len, 10u);
  EXPECT_EQ(d.show_metadata, MetadataPosition::After);
}

}  // namespace
}  // namespace ov
