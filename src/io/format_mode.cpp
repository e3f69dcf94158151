// Parsing of the two option words of a printed solution. The refusal texts
// quote the received word unchanged, blanks and all.
#include "io/format_mode.h"

namespace ov {
namespace {

template <class T>
OptionWord<T> refuse(std::string_view word, std::string_view expected) {
  OptionWord<T> out;
  out.error.reserve(word.size() + expected.size() + 32);
  out.error += "Invalid spec '";
  out.error += word;
  out.error += "'. Expected one of ";
  out.error += expected;
  out.error += '.';
  return out;
}

}  // namespace

OptionWord<Layout> parse_layout(std::string_view word) {
  if (word == "row") return {Layout::Row, {}};
  if (word == "column") return {Layout::Column, {}};
  return refuse<Layout>(word, "'row', 'column'");
}

OptionWord<MetadataPosition> parse_metadata_position(std::string_view word) {
  if (word == "before") return {MetadataPosition::Before, {}};
  if (word == "after") return {MetadataPosition::After, {}};
  if (word == "hide") return {MetadataPosition::Hide, {}};
  return refuse<MetadataPosition>(word, "'before', 'after', 'hide'");
}

}  // namespace ov
