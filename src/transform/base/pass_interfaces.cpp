// The error builders shared by every pass of a kind.
#include "transform/base/pass_interfaces.h"

namespace ov {

Error TransformationPass::pass_error(std::string_view message) const {
  return Error(ErrorKind::TransformationPass, name(), std::string(message));
}

Error AnalysisPass::pass_error(std::string_view message) const {
  return Error(ErrorKind::AnalysisPass, name(), std::string(message));
}

Error MetaAnalysisPass::pass_error(std::string_view message) const {
  return Error(ErrorKind::MetaAnalysisPass, name(), std::string(message));
}

}  // namespace ov
