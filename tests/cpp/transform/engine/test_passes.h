// Small passes for the engine tests. Each records what it is asked to do in
// a shared trace, so a test can see which passes ran, in which order, and
// which cached result each backward step was given.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "transform/transform.h"

namespace ov::transform_test {

using Trace = std::shared_ptr<std::vector<std::string>>;
inline Trace new_trace() { return std::make_shared<std::vector<std::string>>(); }

inline std::string joined(const TextList* names) {
  if (!names) return "-";
  std::string out;
  for (const auto& n : *names) out += (out.empty() ? "" : ",") + n;
  return out;
}

// A transformation whose run may add a binary variable (recorded as a text
// list under its name) and whose backward step removes the columns its
// record names. Its trace lines: "run:<name>", "back:<name>:<record>", and
// "back:<name>:<record>:before:<names>" when told that the next backward
// step removes <names> unread.
class TestTransform final : public TransformationPass {
 public:
  struct Options {
    std::string name = "t";
    std::vector<std::string> requires_ = {};
    std::vector<std::string> invalidates_ = {};
    ActionType action = ActionType::DidTransform;
    // The variable the run adds to the model's environment and records.
    std::optional<std::string> adds = std::nullopt;
    // A record without adding anything.
    std::optional<TextList> record = std::nullopt;
    std::optional<Error> run_error = std::nullopt;
    std::optional<Error> back_error = std::nullopt;
    // Declares the columns its record names as removed unread.
    bool removes_unread = false;
  };
  TestTransform(Options o, Trace trace) : o_(std::move(o)), trace_(std::move(trace)) {}

  void fmt(std::string& out) const override { out += "TestTransform"; }
  std::string name() const override { return o_.name; }
  std::vector<std::string> requirements() const override { return o_.requires_; }
  std::unique_ptr<TransformationPass> clone_box() const override { return std::make_unique<TestTransform>(*this); }
  std::vector<std::string> invalidates() const override { return o_.invalidates_; }

  Result<TransformationOutcome> run(Model model, const AnalysisCache&) const override {
    trace_->push_back("run:" + o_.name);
    if (o_.run_error) return *o_.run_error;
    std::optional<AnalysisResult> analysis;
    if (o_.record) analysis = AnalysisResult(*o_.record);
    if (o_.adds) {
      OV_TRY(Variable v, model.add_variable(*o_.adds, Vtype::Binary, std::nullopt));
      model.objective().linear().add_term(v.id(), 1.0);
      analysis = AnalysisResult(TextList{*o_.adds});
    }
    return TransformationOutcome{std::move(model), std::move(analysis), o_.action};
  }

  Result<Solution> backwards(Solution solution, const AnalysisCache& cache) const override {
    const TextList* record = cache.get_as<TextList>(o_.name);
    trace_->push_back("back:" + o_.name + ":" + joined(record));
    if (o_.back_error) return *o_.back_error;
    if (record) solution.remove_vars(*record);
    return solution;
  }

  std::span<const std::string> unread_columns_removed(const AnalysisCache& cache) const override {
    const TextList* record = cache.get_as<TextList>(o_.name);
    if (!o_.removes_unread || record == nullptr) return {};
    return *record;
  }

  Result<Solution> backwards_before_removal(Solution solution, const AnalysisCache& cache,
                                            std::span<const std::string> removed_next) const override {
    const TextList removed(removed_next.begin(), removed_next.end());
    OV_TRY(Solution out, backwards(std::move(solution), cache));
    trace_->back() += ":before:" + joined(&removed);
    return out;
  }

 private:
  Options o_;
  Trace trace_;
};

inline Pass transform(TestTransform::Options o, const Trace& trace) {
  return Pass(std::make_unique<TestTransform>(std::move(o), trace));
}

// An analysis storing `MaxBias{value}`, or nothing, or failing.
class TestAnalysis final : public AnalysisPass {
 public:
  TestAnalysis(std::string name, std::optional<double> value, std::vector<std::string> requires_ = {},
               std::optional<Error> error = std::nullopt)
      : name_(std::move(name)), value_(value), requires_(std::move(requires_)), error_(std::move(error)) {}

  void fmt(std::string& out) const override { out += "TestAnalysis"; }
  std::string name() const override { return name_; }
  std::vector<std::string> requirements() const override { return requires_; }
  std::unique_ptr<AnalysisPass> clone_box() const override { return std::make_unique<TestAnalysis>(*this); }
  Result<std::optional<AnalysisResult>> run(const Model&, const AnalysisCache&) const override {
    if (error_) return *error_;
    if (!value_) return std::optional<AnalysisResult>();
    return std::optional<AnalysisResult>(MaxBias{*value_});
  }

 private:
  std::string name_;
  std::optional<double> value_;
  std::vector<std::string> requires_;
  std::optional<Error> error_;
};

inline Pass analysis(std::string name, std::optional<double> value = 1.0, std::vector<std::string> requires_ = {}) {
  return Pass(std::make_unique<TestAnalysis>(std::move(name), value, std::move(requires_)));
}

// A meta-analysis that stores the names of the top-level passes it was given.
class TestMeta final : public MetaAnalysisPass {
 public:
  explicit TestMeta(std::string name) : name_(std::move(name)) {}
  void fmt(std::string& out) const override { out += "TestMeta"; }
  std::string name() const override { return name_; }
  std::vector<std::string> requirements() const override { return {}; }
  std::unique_ptr<MetaAnalysisPass> clone_box() const override { return std::make_unique<TestMeta>(*this); }
  Result<std::optional<AnalysisResult>> run(const PassList& top, const AnalysisCache&) const override {
    TextList names;
    for (const Pass& p : top) names.push_back(p.name());
    return std::optional<AnalysisResult>(std::move(names));
  }

 private:
  std::string name_;
};

// Answers from a shared list, one per call (copies share the position);
// an error once the list is exhausted.
class SequenceCondition final : public Condition {
 public:
  explicit SequenceCondition(std::vector<bool> answers)
      : state_(std::make_shared<State>(State{std::move(answers), 0})) {}
  void fmt(std::string& out) const override { out += "SequenceCondition"; }
  std::unique_ptr<Condition> clone_box() const override { return std::make_unique<SequenceCondition>(*this); }
  Result<bool> call(const AnalysisCache&) const override {
    if (state_->next >= state_->answers.size()) return Error(ErrorKind::Computation, "no more answers");
    return static_cast<bool>(state_->answers[state_->next++]);
  }

 private:
  struct State {
    std::vector<bool> answers;
    std::size_t next;
  };
  std::shared_ptr<State> state_;
};

inline std::unique_ptr<PipelinePass> pipeline(PassList passes, std::optional<std::string> name = std::nullopt) {
  return std::make_unique<Pipeline>(std::move(passes), std::move(name));
}

template <class... P>
PassList list(P&&... passes) {
  PassList out;
  (out.push_back(std::forward<P>(passes)), ...);
  return out;
}

inline IfElsePass if_else(std::vector<bool> answers, PassList then, PassList otherwise,
                          std::optional<std::string> name = "choice", std::vector<std::string> requires_ = {}) {
  return IfElsePass(std::move(requires_), std::make_unique<SequenceCondition>(std::move(answers)),
                    pipeline(std::move(then), "then"), pipeline(std::move(otherwise), "otherwise"),
                    std::move(name));
}

// A Min model on a fresh environment with binary x and y and objective x + 2y.
inline Model small_model() {
  Model m = Model::make("m", Sense::Min);
  Variable x = m.add_variable("x", Vtype::Binary, std::nullopt).expect();
  Variable y = m.add_variable("y", Vtype::Binary, std::nullopt).expect();
  m.objective().linear().add_term(x.id(), 1.0);
  m.objective().linear().add_term(y.id(), 2.0);
  return m;
}

template <class T>
std::string error_text(const Result<T>& r) {
  EXPECT_FALSE(r.ok());
  return r.ok() ? std::string("<ok>") : r.error().message();
}

}  // namespace ov::transform_test
