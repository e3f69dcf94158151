// The two equalities of expressions. `is_equal` is structural and needs one
// environment; `equal_contents` matches variables by name across two
// environments and looks only from the left operand's side. Biases are
// compared exactly; a NaN equals nothing.
#include <optional>

#include "core/expression/expression.h"

namespace ov {
namespace {

// The names of a's item ids in a's environment and the ids they have in b's,
// read under one lock of each in turn, never both at once.
class NameBridge {
 public:
  NameBridge(const Expression& a, const Expression& b) {
    a.for_each_item([&](std::span<const VarId> ids, double) {
      for (VarId id : ids) {
        if (!index_.contains(id)) index_.push_unchecked(id, index_.size());
      }
    });
    names_.resize(index_.size());
    {
      auto env = a.env().read();
      for (const auto& e : index_) {
        if (const VariableRecord* rec = env->find(e.key)) names_[e.value] = rec->name;
      }
    }
    targets_.resize(index_.size());
    auto env = b.env().read();
    for (std::size_t i = 0; i < names_.size(); ++i) {
      if (names_[i]) targets_[i] = env->find_id(*names_[i]);
    }
  }

  // The id in b of a's variable `id`; none when b has no variable of its name.
  // A variable removed from a's environment is an internal failure.
  std::optional<VarId> target(VarId id) const {
    std::size_t i = *index_.find(id);
    if (!names_[i]) fail_unexpected_error(Error(ErrorKind::VariableNotExisting, std::to_string(id)));
    return targets_[i];
  }

 private:
  OrderedMap<VarId, std::size_t> index_;
  std::vector<std::optional<std::string>> names_;
  std::vector<std::optional<VarId>> targets_;
};

}  // namespace

bool Expression::equal_contents(const Expression& a, const Expression& b) {
  return a.env_.equal_contents(b.env_) && equal_terms_by_name(a, b);
}

bool Expression::equal_terms_by_name(const Expression& a, const Expression& b) {
  NameBridge bridge(a, b);
  bool equal = true;
  std::vector<VarId> found;
  a.for_each_item([&](std::span<const VarId> ids, double bias) {
    if (!equal) return;
    if (ids.empty()) {
      equal = bias == b.offset_;
      return;
    }
    // Every name is read before any is looked for, so a removed variable of
    // a fails even when another variable of the item is missing from b.
    for (VarId id : ids) (void)bridge.target(id);
    found.clear();
    for (VarId id : ids) {
      std::optional<VarId> t = bridge.target(id);
      if (!t) {
        equal = false;
        return;
      }
      found.push_back(*t);
    }
    // The number of variables chooses the part of b, not the part of a.
    switch (found.size()) {
      case 1:
        equal = bias == b.get_linear(found[0]);
        break;
      case 2:
        equal = bias == b.get_quadratic(found[0], found[1]);
        break;
      default:
        equal = bias == b.get_higher_order(found);
        break;
    }
  });
  return equal;
}

bool Expression::is_equal(const Expression& a, const Expression& b) {
  if (a.env_.id() != b.env_.id()) return false;
  if (a.num_variables() != b.num_variables()) return false;
  const auto& la = a.linear_.biases();
  const auto& lb = b.linear_.biases();
  if (la.size() != lb.size()) return false;
  for (std::size_t i = 0; i < la.size(); ++i) {
    if (la[i].idx != lb[i].idx || la[i].bias != lb[i].bias) return false;
  }
  if (a.quadratic_.has_value() != b.quadratic_.has_value()) return false;
  if (a.quadratic_) {
    bool equal = true;
    auto check = [&](const Quadratic& from, const Quadratic& other) {
      from.for_each([&](VarId u, VarId v, double bias) {
        if (equal && bias != other.get(u, v).bias) equal = false;
      });
    };
    check(*a.quadratic_, *b.quadratic_);
    if (equal) check(*b.quadratic_, *a.quadratic_);
    if (!equal) return false;
  }
  if (a.higher_order_.has_value() != b.higher_order_.has_value()) return false;
  if (a.higher_order_) {
    for (const HigherOrder* side : {&*a.higher_order_, &*b.higher_order_}) {
      for (const auto& e : *side) {
        if (a.higher_order_->get_by_key(e.key) != b.higher_order_->get_by_key(e.key)) return false;
      }
    }
  }
  return true;
}

}  // namespace ov
