// The condition of an if-else pass: a Python callable, called with a copy of
// the cache, that must answer a `bool` (or NumPy's boolean scalar).
#pragma once

#include "python/transform/adapters/common.h"
#include "transform/base/pass_interfaces.h"

namespace ov::py {

class PyCondition final : public Condition, public HeldObject {
 public:
  using HeldObject::HeldObject;

  // "PyCondition(Py(0x…))".
  void fmt(std::string& out) const override;
  std::unique_ptr<Condition> clone_box() const override { return std::make_unique<PyCondition>(*this); }
  Result<bool> call(const AnalysisCache& cache) const override;
};

}  // namespace ov::py
