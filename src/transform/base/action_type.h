// What a pass did, as execution records it in the log. A transformation
// reports only `DidTransform` or `DidNothing`; execution records the others.
#pragma once

#include <cstdint>
#include <string_view>

namespace ov {

enum class ActionType : std::uint8_t {
  DidTransform,
  DidAnalysis,
  DidAnalysisTransform,
  DidIfElse,
  DidPipeline,
  DidNothing,
};

// "DidTransform", ...: the name of the value.
std::string_view to_text(ActionType action);

}  // namespace ov
