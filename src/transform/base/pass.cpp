// The pass value: construction, deep copies, name and requirements by kind,
// and the debug form. The display form lives with the rendering.
#include "transform/base/pass.h"

#include <algorithm>

#include "error/internal_failure.h"

namespace ov {

namespace {

// Returns the box unchanged, so a constructor or a copy can wrap it in one expression. An empty
// box ends in `fail`, which keeps the rule that every boxed alternative holds an object.
template <class T>
std::unique_ptr<T> non_null(std::unique_ptr<T> p) {
  if (!p) fail("a pass holds no empty box");
  return p;
}

}  // namespace

std::string_view to_text(PassKind kind) {
  switch (kind) {
    case PassKind::Transformation: return "Transformation";
    case PassKind::Analysis: return "Analysis";
    case PassKind::IfElse: return "IfElse";
    case PassKind::Pipeline: return "Pipeline";
    case PassKind::MetaAnalysis: return "MetaAnalysis";
  }
  // Reached only for a value outside the five enumerators.
  fail("pass kind out of range");
}

// Each boxed kind is checked for null on the way in. The if-else pass is held by value, so there
// is no box to check.
Pass::Pass(std::unique_ptr<TransformationPass> p) : value_(non_null(std::move(p))) {}
Pass::Pass(std::unique_ptr<AnalysisPass> p) : value_(non_null(std::move(p))) {}
Pass::Pass(IfElsePass p) : value_(std::move(p)) {}
Pass::Pass(std::unique_ptr<PipelinePass> p) : value_(non_null(std::move(p))) {}
Pass::Pass(std::unique_ptr<MetaAnalysisPass> p) : value_(non_null(std::move(p))) {}

// Each alternative is copied by its own means: an if-else pass through `clone`, a boxed kind
// through `clone_box`. The result of `clone_box` is checked again, so a clone that returns null
// fails here instead of leaving an empty box.
Pass::Value Pass::copy_value(const Value& v) {
  return std::visit(
      [](const auto& p) -> Value {
        using T = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<T, IfElsePass>) {
          return p.clone();
        } else {
          return non_null(p->clone_box());
        }
      },
      v);
}

// `get_if` gives null when another alternative is held, and a held box is never null, so null from
// these accessors only means "another kind".
const TransformationPass* Pass::transformation() const {
  auto* p = std::get_if<std::unique_ptr<TransformationPass>>(&value_);
  return p ? p->get() : nullptr;
}
const AnalysisPass* Pass::analysis() const {
  auto* p = std::get_if<std::unique_ptr<AnalysisPass>>(&value_);
  return p ? p->get() : nullptr;
}
const IfElsePass* Pass::if_else() const { return std::get_if<IfElsePass>(&value_); }
const PipelinePass* Pass::pipeline() const {
  auto* p = std::get_if<std::unique_ptr<PipelinePass>>(&value_);
  return p ? p->get() : nullptr;
}
PipelinePass* Pass::pipeline() {
  auto* p = std::get_if<std::unique_ptr<PipelinePass>>(&value_);
  return p ? p->get() : nullptr;
}
const MetaAnalysisPass* Pass::meta_analysis() const {
  auto* p = std::get_if<std::unique_ptr<MetaAnalysisPass>>(&value_);
  return p ? p->get() : nullptr;
}

std::string Pass::name() const {
  return std::visit(
      [](const auto& p) -> std::string {
        if constexpr (std::is_same_v<std::decay_t<decltype(p)>, IfElsePass>) {
          return p.name();
        } else {
          return p->name();
        }
      },
      value_);
}

std::vector<std::string> Pass::requirements() const {
  return std::visit(
      [](const auto& p) -> std::vector<std::string> {
        if constexpr (std::is_same_v<std::decay_t<decltype(p)>, IfElsePass>) {
          return p.requirements();
        } else {
          return p->requirements();
        }
      },
      value_);
}

// Transformations, analyses and meta-analyses report 0 without being asked.
std::size_t Pass::nesting_depth() const {
  if (const PipelinePass* p = pipeline()) return p->nesting_depth();
  if (const IfElsePass* ie = if_else()) return ie->nesting_depth();
  return 0;
}

// Takes the maximum, not the sum, because siblings sit side by side: a pipeline of depth 1 next to
// an if-else of depth 3 gives 3.
std::size_t nesting_depth(const PassList& passes) {
  std::size_t depth = 0;
  for (const Pass& p : passes) depth = std::max(depth, p.nesting_depth());
  return depth;
}

// The kind's name comes from the variant index through `kind()`, giving for example "Pipeline("
// then the pipeline's own `fmt` output and ")".
void Pass::fmt_debug(std::string& out) const {
  out += to_text(kind());
  out += '(';
  std::visit(
      [&out](const auto& p) {
        if constexpr (std::is_same_v<std::decay_t<decltype(p)>, IfElsePass>) {
          p.fmt_debug(out);
        } else {
          p->fmt(out);
        }
      },
      value_);
  out += ')';
}

std::string Pass::debug() const {
  std::string out;
  fmt_debug(out);
  return out;
}

std::string Pass::display() const {
  std::string out;
  fmt_display(out);
  return out;
}

// The separator goes before every element but the first, so an empty list gives "[]" and a single
// pass gives "[X]".
void fmt_debug_list(std::string& out, const PassList& passes) {
  out += '[';
  for (std::size_t i = 0; i < passes.size(); ++i) {
    if (i) out += ", ";
    passes[i].fmt_debug(out);
  }
  out += ']';
}

}  // namespace ov
