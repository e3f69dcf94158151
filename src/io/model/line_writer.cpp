// The listing's line writer. Trimming the whole text at a break only ever
// removes the trailing blanks of the line being ended, except when the text
// starts with a break (a first token wider than a line), which the next
// break then removes.
#include "io/model/line_writer.h"

#include "io/text_util.h"

namespace ov::model {

void LineWriter::newline() {
  text_ += '\n';
  text_.append(indent_, ' ');
  column_ = indent_;
}

void LineWriter::write_token(std::string_view token) {
  if (column_ + token.size() > kLineWidth) {
    std::string_view trimmed = text::trim_white_space(text_);
    std::size_t begin = static_cast<std::size_t>(trimmed.data() - text_.data());
    text_.resize(begin + trimmed.size());
    if (begin > 0) text_.erase(0, begin);
    newline();
  }
  text_ += token;
  column_ += token.size();
}

void LineWriter::separator() {
  if (column_ >= kLineWidth) {
    newline();
  } else {
    text_ += ' ';
    ++column_;
  }
}

void LineWriter::write_word(std::string_view word) {
  separator();
  write_token(word);
  separator();
}

}  // namespace ov::model
