// Names of the action types.
#include "transform/base/action_type.h"

#include "error/internal_failure.h"

namespace ov {

// Reached only for a value outside the six enumerators. The switch has no default, so a compiler
// can warn when an enumerator is added and left out here.
std::string_view to_text(ActionType action) {
  switch (action) {
    case ActionType::DidTransform: return "DidTransform";
    case ActionType::DidAnalysis: return "DidAnalysis";
    case ActionType::DidAnalysisTransform: return "DidAnalysisTransform";
    case ActionType::DidIfElse: return "DidIfElse";
    case ActionType::DidPipeline: return "DidPipeline";
    case ActionType::DidNothing: return "DidNothing";
  }
  fail("action type out of range");
}

}  // namespace ov
