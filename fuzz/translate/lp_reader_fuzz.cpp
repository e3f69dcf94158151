// The LP reader on arbitrary text. Whatever it accepts, and the writer can
// hold, must write and read back to an equal model: the same objective,
// constraints under the same keys, and the same name, type and bounds for
// every variable the model uses.
#include <cmath>

#include "../serializer/fuzz_support.h"
#include "translate/model/lp/lp.h"
#include "translate/model/ordered_collection.h"

namespace {

using namespace ov;

bool same_variables(const Model& a, const Model& b) {
  for (VarId id : translate::model_variable_ids(a)) {
    Variable va(a.environment(), id);
    const std::string name = va.name().expect();
    auto vb = b.environment().get_variable(name);
    if (!vb.ok()) return false;
    if (va.vtype().expect() != vb->vtype().expect()) return false;
    const Bounds ba = va.bounds().expect();
    const Bounds bb = vb->bounds().expect();
    if (ba != bb) return false;
  }
  return true;
}

// Every non-zero term of `a` has the same bias in `b`, matched by variable
// names; the environments themselves may differ (unused variables are not
// written in every case).
bool terms_within(const Expression& a, const Expression& b) {
  auto env_a = a.env().read();
  auto env_b = b.env().read();
  bool equal = true;
  std::vector<VarId> ids;
  translate::for_each_term(a, [&](const translate::TermItem& item) {
    if (!equal) return;
    ids.clear();
    for (VarId id : item.ids) {
      auto found = env_b->find_id(env_a->record(id).name);
      if (!found) {
        equal = false;
        return;
      }
      ids.push_back(*found);
    }
    double other = b.offset();
    if (ids.size() == 1) other = b.get_linear(ids[0]);
    if (ids.size() == 2) other = b.get_quadratic(ids[0], ids[1]);
    if (ids.size() > 2) other = b.get_higher_order(ids);
    equal = item.bias == other;
  });
  return equal;
}

bool same_expression(const Expression& a, const Expression& b) {
  return terms_within(a, b) && terms_within(b, a) && a.offset() == b.offset();
}

bool same_model(const Model& a, const Model& b) {
  if (a.name() != b.name()) return false;
  // An objective without terms is written as an empty line, which reads as a minimisation.
  const bool empty_objective = translate::ExpressionTerms(a.objective()).next() == std::nullopt;
  if (!empty_objective && a.sense() != b.sense()) return false;
  if (!same_expression(a.objective(), b.objective())) return false;
  if (a.constraints().size() != b.constraints().size()) return false;
  for (std::size_t i = 0; i < a.constraints().size(); ++i) {
    const auto& ea = a.constraints().at_index(i);
    const auto& eb = b.constraints().at_index(i);
    if (ea.key != eb.key || ea.value.comparator() != eb.value.comparator() || ea.value.rhs() != eb.value.rhs() ||
        !same_expression(ea.value.lhs(), eb.value.lhs())) {
      return false;
    }
  }
  return same_variables(a, b) && same_variables(b, a);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ov::fuzz::run_reader([&] { return lp::read_model(ov::fuzz::as_view(data, size)); },
                       [](const Model& first) {
                         auto text = lp::render_model(first);
                         if (!text.ok()) return;  // a model the text cannot hold
                         auto second = lp::read_model(*text);
                         if (!second.ok()) ov::fuzz::finding("written LP text does not read back");
                         if (!same_model(first, *second)) ov::fuzz::finding("LP text reads back to a different model");
                       });
  return 0;
}
