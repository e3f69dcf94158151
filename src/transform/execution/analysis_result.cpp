// Construction checks of analysis results.
#include "transform/execution/analysis_result.h"

#include "error/internal_failure.h"

namespace ov {

AnalysisResult::AnalysisResult(ForeignObjectRef v) : value_(std::move(v)) {
  if (!std::get<ForeignObjectRef>(value_)) fail("a foreign analysis result needs an object");
}

}  // namespace ov
