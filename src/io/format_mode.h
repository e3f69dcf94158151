// The mode every text form is rendered in, and the options of a printed
// solution table. A renderer decides from the mode alone what it does: the
// plain mode gives the texts Python shows, the print mode carries the options
// of `print` and is accepted only by the solution table, and the reserved mode
// gives structural texts or refuses. Plain values, copied freely.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ov {

// Codes are the declared order.
enum class Layout : std::uint8_t { Row, Column };
enum class MetadataPosition : std::uint8_t { Before, After, Hide };

// What `PySolution.print` hands over. The caller has checked the minima
// (`max_line_len` >= 5, the others >= 1) before any rendering.
struct PrintOptions {
  Layout layout = Layout::Column;
  std::uint64_t max_line_len = 80;
  std::uint64_t max_col_len = 5;
  std::uint64_t max_lines = 10;
  std::uint64_t max_var_name_len = 10;
  MetadataPosition show_metadata = MetadataPosition::After;

  // The options of the plain solution text.
  static constexpr PrintOptions plain_defaults() { return PrintOptions{}; }
  friend constexpr bool operator==(const PrintOptions&, const PrintOptions&) = default;
};

class FormatMode {
 public:
  enum class Kind : std::uint8_t { Reserved, Plain, Print };

  static constexpr FormatMode reserved() { return FormatMode(Kind::Reserved, {}); }
  static constexpr FormatMode plain() { return FormatMode(Kind::Plain, {}); }
  static constexpr FormatMode print(const PrintOptions& options) {
    return FormatMode(Kind::Print, options);
  }

  constexpr Kind kind() const { return kind_; }
  constexpr bool is_reserved() const { return kind_ == Kind::Reserved; }
  constexpr bool is_plain() const { return kind_ == Kind::Plain; }
  constexpr bool is_print() const { return kind_ == Kind::Print; }
  // Meaningful in the print mode only.
  constexpr const PrintOptions& options() const { return options_; }

 private:
  constexpr FormatMode(Kind kind, const PrintOptions& options) : kind_(kind), options_(options) {}
  Kind kind_;
  PrintOptions options_;
};

// The value an option word names, or the message of the `ValueError` that
// refuses the word. The binding layer raises the error; the core only builds
// its text.
template <class T>
struct OptionWord {
  std::optional<T> value;
  std::string error;
};

// "row" or "column", compared byte for byte: no trimming, no case folding.
OptionWord<Layout> parse_layout(std::string_view word);
// "before", "after" or "hide", compared the same way.
OptionWord<MetadataPosition> parse_metadata_position(std::string_view word);

}  // namespace ov
