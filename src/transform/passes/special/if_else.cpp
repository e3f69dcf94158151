// The if-else pass: construction, copies, the run of one branch and the
// backward mapping through the branch that ran.
#include "transform/passes/special/if_else.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "error/error.h"
#include "error/internal_failure.h"

namespace ov {

namespace {

// Shared by every unnamed if-else pass in the process; the atomic fetch_add gives each unnamed
// construction a distinct number, even across threads.
std::atomic<std::uint64_t> g_if_else_counter{0};

template <class T>
std::unique_ptr<T> checked_box(std::unique_ptr<T> p) {
  // A null condition or branch is refused through `fail`. The copy constructor sends each
  // `clone_box` result through here too, so a clone that yields none is refused the same way.
  if (!p) fail("an if-else pass needs a condition and two branches");
  return p;
}

}  // namespace

// `depth_` reads `then_` and `otherwise_` in the initializer list. This works because they are
// declared, and therefore initialized, before `depth_`.
IfElsePass::IfElsePass(std::vector<std::string> requirements, std::unique_ptr<Condition> condition,
                       std::unique_ptr<PipelinePass> then, std::unique_ptr<PipelinePass> otherwise,
                       std::optional<std::string> name)
    : requires_(std::move(requirements)),
      condition_(checked_box(std::move(condition))),
      then_(checked_box(std::move(then))),
      otherwise_(checked_box(std::move(otherwise))),
      depth_(1 + std::max(then_->nesting_depth(), otherwise_->nesting_depth())) {
  // Requirements are appended without removing duplicates: own ["a"] with both branches needing
  // "b" gives ["a", "b", "b"].
  for (std::string& r : then_->requirements()) requires_.push_back(std::move(r));
  for (std::string& r : otherwise_->requirements()) requires_.push_back(std::move(r));
  if (name) {
    name_ = std::move(*name);
  } else {
    // Only unnamed passes take a number.
    name_ = "if-else-" + std::to_string(g_if_else_counter.fetch_add(1, std::memory_order_seq_cst));
  }
}

// The copy keeps the name instead of taking a new number, so its `backwards` looks up cache
// entries recorded under the same name.
IfElsePass::IfElsePass(const IfElsePass& other)
    : requires_(other.requires_),
      condition_(checked_box(other.condition_->clone_box())),
      then_(checked_box(other.then_->clone_box())),
      otherwise_(checked_box(other.otherwise_->clone_box())),
      name_(other.name_),
      depth_(other.depth_) {}

IfElsePass& IfElsePass::operator=(const IfElsePass& other) {
  // The whole deep copy is built first and then move-assigned, so every clone exists before any
  // member of this pass is replaced.
  if (this != &other) *this = IfElsePass(other);
  return *this;
}

IfElsePass::~IfElsePass() = default;

Result<IfElseRun> IfElsePass::run(Model model, const AnalysisCache& cache, const PassList& top_level) const {
  Result<bool> held = condition_->call(cache);
  if (!held.ok()) return Error(ErrorKind::IfElsePass, held.error().message());
  // The chosen branch gets the same cache and top-level list. Its error kind is lost, and only the
  // message survives in the `IfElsePass` error.
  const PipelinePass& branch = *held ? *then_ : *otherwise_;
  Result<IR> ir = branch.run(std::move(model), cache, top_level);
  if (!ir.ok()) return Error(ErrorKind::IfElsePass, ir.error().message());
  return IfElseRun{std::move(ir).value(), IfElseInfo{*held}};
}

Result<Solution> IfElsePass::backwards(Solution solution, const IR& ir, const ExecutionLog& components,
                                       const AnalysisResult* record) const {
  const IfElseInfo* info = record ? record->get_if<IfElseInfo>() : nullptr;
  if (!info) info = ir.cache.get_as<IfElseInfo>(name_);
  if (!info) return solution;
  const PipelinePass& branch = info->fulfilled_condition ? *then_ : *otherwise_;
  return branch.backwards(std::move(solution), ir, components);
}

void IfElsePass::fmt_debug(std::string& out) const {
  out += "IfElsePass { requires: [";
  // ", " is written before each requirement after the first, so an empty list prints as "[]".
  for (std::size_t i = 0; i < requires_.size(); ++i) {
    if (i) out += ", ";
    write_debug_string(out, requires_[i]);
  }
  out += "], condition: ";
  condition_->fmt(out);
  out += ", then: ";
  then_->fmt(out);
  out += ", otherwise: ";
  otherwise_->fmt(out);
  out += ", name: ";
  write_debug_string(out, name_);
  out += " }";
}

}  // namespace ov
