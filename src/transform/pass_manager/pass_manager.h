// The entry point of model transformation: the top-level pass list, checked
// and run over a model, and the mapping of solutions of the rewritten model
// back to the model the run started from, where they are evaluated.
#pragma once

#include <string>

#include "transform/base/pass.h"

namespace ov {

class PassManager {
 public:
  explicit PassManager(PassList passes = {}) : passes_(std::move(passes)) {}

  const PassList& passes() const { return passes_; }
  void add(Pass pass) { passes_.push_back(std::move(pass)); }

  // Deep-copies the input (new environment) before anything runs, checks the
  // list, runs it over `model` and returns the IR with that copy as its
  // input model.
  Result<IR> run(Model model) const;
  // Maps back through the list and the IR's log, fills absent raw energies
  // from the objective values, and evaluates on the IR's input model.
  Result<Solution> backwards(Solution solution, const IR& ir) const;

  // "PassManager\n" and the passes' display texts, one per line.
  std::string fmt_display() const;
  // "PassManager { passes: [...] }".
  void fmt_debug(std::string& out) const;
  std::string debug() const;

 private:
  PassList passes_;
};

}  // namespace ov
