/*
 * Replaces each variable of the source type with an affine form of a fresh variable of the target
 * type, and undoes this on solution columns. `convert` first reads the environment to choose new
 * names and collect the replaced ids. Then, under write access, it creates the new variables and
 * builds one substitution for all of them, which it applies to the model last. The name map it
 * returns is the log record and is all `binary_spin_backwards` needs to rebuild the old columns
 * from the new ones and drop the new ones.
 */
#include "transform/passes/transformation/binary_spin.h"

#include <cmath>
#include <cstdint>

#include "core/util/sqids.h"
#include "transform/passes/rewrite/solution_columns.h"
#include "transform/passes/rewrite/substitution.h"

namespace ov {

namespace transform {
namespace {

Error pass_error(std::string message) {
  return Error(ErrorKind::TransformationPass, std::string(kBinarySpinName), std::move(message));
}

// Every error of the conversion reaches the caller as the pass's own.
template <class T>
Result<T> as_pass_error(Result<T> r) {
  // Errors already of this kind pass through with their own name; any other error is rewrapped
  // under "binary-spin", keeping only its message.
  if (r.ok() || r.error().kind() == ErrorKind::TransformationPass) return r;
  return pass_error(r.error().message());
}

Result<std::optional<BinarySpinInfo>> convert(Model& model, Vtype target, const std::optional<std::string>& prefix) {
  if (target != Vtype::Binary && target != Vtype::Spin) {
    return pass_error("Vtype '" + std::string(to_text(target)) + "' not supported.");
  }
  const Vtype source = target == Vtype::Binary ? Vtype::Spin : Vtype::Binary;
  const std::string stem = prefix ? *prefix : std::string(target == Vtype::Binary ? "x" : "s");
  const SharedEnvironment& env = model.environment();

  BinarySpinInfo mapping{{}, source, target};
  struct Replaced {
    VarId id;
    std::optional<VarId> partner;
  };
  std::vector<Replaced> replaced;
  {
    auto r = env.read();
    for (const auto& [id, rec] : r->variables()) {
      // The name is built and made unique before the type check. For target Binary, "a" becomes
      // "x_a", or "x_a_" plus the encoded id if "x_a" already exists.
      std::string new_name = stem + "_" + rec.name;
      if (r->contains(new_name)) {
        const std::uint64_t number[1] = {id};
        std::optional<std::string> suffix = sqids_encode(number);
        if (!suffix) return pass_error("Reached max attempts to re-generate the ID");
        new_name += "_" + *suffix;
      }
      if (rec.vtype != source) continue;
      mapping.map.insert(rec.name, std::move(new_name));
      std::optional<VarId> partner;
      // A partner is taken only when converting binaries and only when the recorded inverse is
      // still in the environment.
      if (source == Vtype::Binary && rec.inverse && r->find(*rec.inverse) != nullptr) partner = rec.inverse;
      replaced.push_back({id, partner});
    }
  }
  // With no variable of the source type, the model is left untouched and no record is made.
  if (mapping.map.empty()) return std::optional<BinarySpinInfo>();

  // The affine forms: s -> 1 - 2·b for spins, x -> 0.5 - 0.5·s for
  // binaries, and an inverted partner ~x = 1 - x -> 0.5 + 0.5·s.
  const double scale = target == Vtype::Binary ? -2.0 : -0.5;
  const double shift = target == Vtype::Binary ? 1.0 : 0.5;
  Substitution substitution(env);
  {
    auto w = env.write();
    for (std::size_t i = 0; i < replaced.size(); ++i) {
      // Entry i of the map and entry i of `replaced` name the same variable, since both were
      // filled together in one loop.
      OV_TRY(VarId fresh, w->add_variable(mapping.map.at_index(i).value, target, std::nullopt));
      Expression form(env, shift);
      form.linear().add_term(fresh, scale);
      substitution.add(replaced[i].id, std::move(form));
      if (!replaced[i].partner) continue;
      Expression flipped(env, 1.0 - shift);
      flipped.linear().add_term(fresh, -scale);
      substitution.add(*replaced[i].partner, std::move(flipped));
    }
  }
  OV_CHECK(substitution.apply(model));
  return std::optional<BinarySpinInfo>(std::move(mapping));
}

}  // namespace

Result<std::optional<BinarySpinInfo>> binary_spin(Model& model, Vtype target,
                                                  const std::optional<std::string>& prefix) {
  return as_pass_error(convert(model, target, prefix));
}

void binary_spin_backwards(Solution& solution, const BinarySpinInfo& mapping) {
  const bool to_binary = mapping.old_vtype == Vtype::Binary;
  if (!to_binary && mapping.old_vtype != Vtype::Spin) fail("a binary-spin record of another vtype");
  const ColumnKind from = to_binary ? ColumnKind::Spin : ColumnKind::Binary;
  const ColumnKind to = to_binary ? ColumnKind::Binary : ColumnKind::Spin;
  std::vector<NamedColumn> made;
  // Every new name's column goes, whatever its kind; marked where it is
  // found so the removal hashes no name again.
  ColumnMarker marker(solution);
  for (const auto& [name, new_name] : mapping.map) {
    const std::optional<std::size_t> at = marker.mark(new_name);
    if (!at) continue;
    // Saves waiting for the values of columns outside the caches (see `kFetchAhead`).
    prefetch_column(solution, *at + kFetchAhead);
    const SampleColumn* column = &solution.samples.at_index(*at).value;
    if (column->kind() != from) continue;
    ValueList values;
    values.reserve(column->size());
    for (double x : column->values()) {
      const double v = std::trunc(x);
      // Each value is truncated, then the forward form is inverted. To binary, (1 - s)/2 turns 1
      // into 0 and -1 into 1. To spin, 1 - 2·b turns 0 into 1 and 1 into -1.
      values.push_back(to_binary ? (1.0 - v) / 2.0 : 1.0 - 2.0 * v);
    }
    // `made` holds pointers to names inside `mapping`, so `mapping` must stay alive until
    // `insert_columns` below.
    made.push_back({&name, SampleColumn(to, std::move(values))});
  }
  marker.remove_marked();
  insert_columns(solution, made);
}

}  // namespace transform

void BinarySpinPass::fmt(std::string& out) const {
  out += "BinarySpinPass { vtype: ";
  out += to_text(vtype_);
  out += ", prefix: ";
  if (prefix_) {
    out += "Some(";
    write_debug_string(out, *prefix_);
    out += ")";
  } else {
    out += "None";
  }
  out += " }";
}

Result<TransformationOutcome> BinarySpinPass::run(Model model, const AnalysisCache&) const {
  OV_TRY(std::optional<BinarySpinInfo> info, transform::binary_spin(model, vtype_, prefix_));
  // When nothing is converted, no record is made, so `backwards` later finds nothing under the
  // pass's name and returns the solution unchanged.
  if (!info) return TransformationOutcome::nothing(std::move(model));
  return TransformationOutcome::transformed(std::move(model), AnalysisResult(std::move(*info)));
}

Result<Solution> BinarySpinPass::backwards(Solution solution, const AnalysisCache& cache) const {
  const auto* info = cache.get_as<BinarySpinInfo>(name());
  if (info == nullptr) return solution;
  transform::binary_spin_backwards(solution, *info);
  return solution;
}

}  // namespace ov
