// The solution text entry: picks the layout and hands the table over
// unchanged, with no line break added at either end.
#include "io/sol/solution_text.h"

#include "io/sol/column_layout.h"
#include "io/sol/row_layout.h"

namespace ov::sol {

void fmt_solution_str(const Solution& solution, const FormatMode& mode, std::string& out) {
  if (mode.is_reserved()) solution::not_yet_implemented();
  if (mode.is_plain()) {
    out += render_columns(solution, PrintOptions::plain_defaults());
    return;
  }
  const PrintOptions& options = mode.options();
  out += options.layout == Layout::Row ? render_rows(solution, options)
                                       : render_columns(solution, options);
}

}  // namespace ov::sol
