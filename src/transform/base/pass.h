// `Pass`: one entry of a pass list, exactly one of five kinds in a fixed
// order (the order of the debug form and of dispatch). The boxed kinds are
// owned; copying a pass copies it deeply (boxes through `clone_box`).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "transform/base/pass_interfaces.h"
#include "transform/passes/special/if_else.h"

namespace ov {

enum class PassKind : std::uint8_t { Transformation, Analysis, IfElse, Pipeline, MetaAnalysis };

// Pipelines and if-else passes nest at most this deep: a pipeline counts one
// level, an if-else pass one more than its deeper branch pipeline. Every walk
// of a pass list (run, mapping back, rendering) recurses once per level, and
// every pipeline keeps the names of all passes nested in it, so the limit
// bounds both the stack a walk needs and the memory a nesting holds. The
// binding layer refuses to build anything deeper.
inline constexpr std::size_t kMaxNestingDepth = 100;

// "Transformation", "Analysis", "IfElse", "Pipeline", "MetaAnalysis".
std::string_view to_text(PassKind kind);

class Pass {
 public:
  using Value = std::variant<std::unique_ptr<TransformationPass>, std::unique_ptr<AnalysisPass>, IfElsePass,
                             std::unique_ptr<PipelinePass>, std::unique_ptr<MetaAnalysisPass>>;

  // A null box is a broken invariant of the caller.
  Pass(std::unique_ptr<TransformationPass> p);
  Pass(std::unique_ptr<AnalysisPass> p);
  Pass(IfElsePass p);
  Pass(std::unique_ptr<PipelinePass> p);
  Pass(std::unique_ptr<MetaAnalysisPass> p);

  Pass(const Pass& other) : value_(copy_value(other.value_)) {}
  Pass& operator=(const Pass& other) {
    if (this != &other) value_ = copy_value(other.value_);
    return *this;
  }
  Pass(Pass&&) noexcept = default;
  Pass& operator=(Pass&&) noexcept = default;

  Pass clone() const { return *this; }

  PassKind kind() const { return static_cast<PassKind>(value_.index()); }
  const Value& value() const { return value_; }
  // The payload of one kind, or null.
  const TransformationPass* transformation() const;
  const AnalysisPass* analysis() const;
  const IfElsePass* if_else() const;
  const PipelinePass* pipeline() const;
  PipelinePass* pipeline();
  const MetaAnalysisPass* meta_analysis() const;

  // `name()` of the boxed kinds, the `name` field of an if-else pass.
  std::string name() const;
  // `requirements()` of the boxed kinds, the `requires` field of an if-else pass.
  std::vector<std::string> requirements() const;
  // 0 for transformations and analyses, the nesting depth of a pipeline or
  // an if-else pass.
  std::size_t nesting_depth() const;

  // The kind's name and the payload's debug form in parentheses.
  void fmt_debug(std::string& out) const;
  std::string debug() const;
  // The display text (marks, pipeline blocks, if-else blocks).
  void fmt_display(std::string& out) const { fmt_display(out, {}); }
  // The same with `indent` after every newline.
  void fmt_display(std::string& out, std::string_view indent) const;
  std::string display() const;

 private:
  static Value copy_value(const Value& v);
  Value value_;
};

// Boxes a native pass of type T built from `args`.
template <class T, class... Args>
Pass make_pass(Args&&... args) {
  return Pass(std::make_unique<T>(std::forward<Args>(args)...));
}

// The deepest nesting among `passes` (0 for none).
std::size_t nesting_depth(const PassList& passes);

// "[a, b]" of the passes' debug forms.
void fmt_debug_list(std::string& out, const PassList& passes);
// The display texts of the passes, each followed by "\n" except the last.
std::string render_list(const PassList& passes);

}  // namespace ov
