// Texts and kind names of typed sample values.
#include "core/solution/sample_value.h"

#include "core/util/format.h"

namespace ov {

std::string_view kind_name(ColumnKind kind) {
  switch (kind) {
    case ColumnKind::Binary:
      return "binary";
    case ColumnKind::Spin:
      return "spin";
    case ColumnKind::Integer:
      return "integer";
    case ColumnKind::Real:
      return "real";
  }
  // Reached only with a byte outside the four enumerators; it is named like Real.
  return "real";
}

void SampleValue::write(std::string& out) const {
  if (kind_ != ColumnKind::Real) {
    out += std::to_string(int_);
    return;
  }
  std::size_t start = out.size();
  write_number(out, real_);
  // Only the text this call appended, from start on, is searched, so a '.' already in out does not
  // stop the suffix.
  if (std::string_view(out).substr(start).find('.') == std::string_view::npos) out += ".0";
}

std::string SampleValue::text() const {
  std::string out;
  write(out);
  return out;
}

}  // namespace ov
