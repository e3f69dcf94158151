// The adapters of analyses and meta-analyses written in Python: `_run` gets
// a copy of the model (or the top-level pass list as Python objects) and a
// copy of the cache, and answers None or a result.
#pragma once

#include "python/transform/adapters/common.h"
#include "transform/base/pass_interfaces.h"

namespace ov::py {

class PyAnalysisPassAdapter final : public AnalysisPass, public ForeignPass, public HeldObject {
 public:
  using HeldObject::HeldObject;

  void fmt(std::string& out) const override { fmt_object(out); }
  std::string name() const override { return read_name(object()); }
  std::vector<std::string> requirements() const override { return read_texts(object(), "requires"); }
  std::unique_ptr<AnalysisPass> clone_box() const override { return std::make_unique<PyAnalysisPassAdapter>(*this); }
  // A known result class becomes the native record that native passes read.
  Result<std::optional<AnalysisResult>> run(const Model& model, const AnalysisCache& cache) const override;
  const ForeignPass* as_any() const override { return this; }
};

class PyMetaAnalysisPassAdapter final : public MetaAnalysisPass, public ForeignPass, public HeldObject {
 public:
  using HeldObject::HeldObject;

  void fmt(std::string& out) const override { fmt_object(out); }
  std::string name() const override { return read_name(object()); }
  std::vector<std::string> requirements() const override { return read_texts(object(), "requires"); }
  std::unique_ptr<MetaAnalysisPass> clone_box() const override {
    return std::make_unique<PyMetaAnalysisPassAdapter>(*this);
  }
  // Whatever `_run` returns is kept as the Python object itself.
  Result<std::optional<AnalysisResult>> run(const PassList& top_level, const AnalysisCache& cache) const override;
  const ForeignPass* as_any() const override { return this; }
};

}  // namespace ov::py
