// The text buffer of a model listing: lines break at column 80 (counted in
// bytes) and continuation lines are indented. A token that does not fit
// the rest of its line moves to a new line whole; a token longer than a line
// stays whole and overruns it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ov::model {

class LineWriter {
 public:
  static constexpr std::size_t kLineWidth = 80;

  const std::string& text() const { return text_; }
  std::string take_text() { return std::move(text_); }
  std::size_t column() const { return column_; }
  std::size_t indent() const { return indent_; }
  bool first_term() const { return first_term_; }
  void set_first_term(bool first) { first_term_ = first; }

  void indent_more() { indent_ += 2; }
  void indent_less() { indent_ -= 2; }

  // A line break followed by the indentation.
  void newline();
  // Breaks first when `token` does not fit: the whole text then loses the
  // white space at both of its ends before the break.
  void write_token(std::string_view token);
  // Separator, token, separator.
  void write_word(std::string_view word);
  // A line break at or past the line width, else one blank.
  void separator();

 private:
  std::string text_;
  std::size_t column_ = 0;
  std::size_t indent_ = 0;
  bool first_term_ = true;
};

}  // namespace ov::model
