// One sample's values looked up by variable name, as evaluation reads them.
// Solutions provide it through their sample views; evaluation depends only on
// this, not on how samples are stored.
#pragma once

#include <string_view>

#include "error/result.h"

namespace ov {

class SampleSource {
 public:
  virtual ~SampleSource() = default;
  // The value of the named column as a double, whatever the column's kind;
  // `VariableNotExisting` with the name when the sample has no such column.
  virtual Result<double> value_by_name(std::string_view name) const = 0;
};

}  // namespace ov
