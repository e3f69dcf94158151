// Random models written as LP and read back: variable names drawn from the
// dialect's keywords and other awkward names the environment accepts, every
// type, bounds of every shape, linear and quadratic terms. Each model reads
// back equal, or the writer refuses it with a translation error naming the
// variable it cannot write.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "translate/model/lp/lp.h"
#include "translate/model/ordered_collection.h"
#include "translate_test_util.h"

namespace ov::lp {
namespace {

using namespace ov::testing_translate;

// The pool of variable names: dialect keywords in several cases and names holding punctuation. All
// entries differ, and random_model shuffles the pool and takes its first one to six, so the names
// within one model never repeat.
const char* const kNames[] = {
    "min", "MAX", "Minimize", "maximum", "st", "ST", "subject", "to", "Such", "that", "bounds", "bound",
    "generals", "General", "gen", "integers", "binaries", "BINARY", "bin", "end", "End", "sos", "scenario",
    "user", "cuts", "lazy", "constraints", "constraint", "semi", "semis", "free", "FREE", "inf", "infinity",
    "nan", "e", "E", "e5", "E1", "x", "x_1", "c0", "a,b", "x(1)", "f(x,y)", "z9_"};
// Keys are drawn in threes: row r takes one of kKeys[3r] to kKeys[3r+2]. With at most three rows
// the slices are disjoint, so no key repeats, and the largest index, 8, stays inside the ten
// entries.
const char* const kKeys[] = {"end", "st", "subject", "free", "bounds", "Binaries", "min", "e5", "x_1", "k"};

// The model, plus the names its variables took in order of creation, so a refusal's message can be
// checked against them.
struct RandomModel {
  Model model;
  std::vector<std::string> names;
};

// Draws from rng a model of one to six variables, each of a random type and optional bounds. It
// adds a Min or Max objective and zero to three constraints.
RandomModel random_model(std::mt19937& rng) {
  // rng() % n gives an index in [0, n); every caller passes a positive n.
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  std::vector<std::string> pool(std::begin(kNames), std::end(kNames));
  std::shuffle(pool.begin(), pool.end(), rng);
  const std::size_t n = 1 + pick(6);
  SharedEnvironment env = SharedEnvironment::new_empty();
  const std::optional<Bound> lowers[] = {Bound::unbounded(), Bound::value(0), Bound::value(-3), Bound::value(2)};
  const std::optional<Bound> uppers[] = {Bound::unbounded(), Bound::value(5), Bound::value(7)};
  std::vector<VarId> ids;
  for (std::size_t i = 0; i < n; ++i) {
    const Vtype vtype = std::array{Vtype::Binary, Vtype::Integer, Vtype::Real}[pick(3)];
    std::optional<BoundsRequest> bounds;
    // Binary variables never get a bounds request. Other types get one two times in three, from
    // any of the 4 × 3 lower and upper pairs; otherwise bounds stays empty.
    if (vtype != Vtype::Binary && pick(3) != 0) bounds = BoundsRequest{lowers[pick(4)], uppers[pick(3)]};
    ids.push_back(env.add_variable(pool[i], vtype, bounds).expect().id());
  }
  const double coefficients[] = {1, -2, 0.5, 3.25, -0.125};
  auto random_expression = [&](bool constant) {
    // Only the objective passes true, and then half the time it starts from a table coefficient;
    // constraint sides start at 0.
    Expression e(env, constant && pick(2) == 0 ? coefficients[pick(5)] : 0.0);
    // Zero to three linear terms, on variables picked with repeats allowed.
    for (std::size_t k = pick(4); k > 0; --k) e.linear().add_term(ids[pick(n)], coefficients[pick(5)]);
    // Zero to two quadratic terms; a and b may be the same variable.
    for (std::size_t k = pick(3); k > 0; --k) {
      const VarId a = ids[pick(n)];
      const VarId b = ids[pick(n)];
      // A binary square is the variable itself, as the reader's arithmetic makes it.
      if (a == b && env.read()->record(a).vtype == Vtype::Binary) continue;
      e.quadratic_part().add_term(a, b, coefficients[pick(5)]);
    }
    return e;
  };
  Model m = Model::with_environment("random", pick(2) == 0 ? Sense::Min : Sense::Max, env);
  m.set_objective(random_expression(true));
  const std::size_t rows = pick(4);
  const Comparator comparators[] = {Comparator::Le, Comparator::Ge, Comparator::Eq};
  for (std::size_t r = 0; r < rows; ++r) {
    // The right-hand side is also a table coefficient.
    add_constraint(m, random_expression(false), comparators[pick(3)], coefficients[pick(5)], kKeys[r * 3 + pick(3)]);
  }
  // Keeps only the n names actually given to variables.
  return {std::move(m), std::vector<std::string>(pool.begin(), pool.begin() + static_cast<std::ptrdiff_t>(n))};
}

// Every term of `a` has the same bias in `b`, matched by names: the two
// environments differ where the text holds no trace of a variable.
bool terms_within(const Expression& a, const Expression& b) {
  // Each item lists its variables. No variable means the constant, one means a linear term and two
  // a quadratic one. The names map them to b's ids, since ids need not agree across environments.
  for (const ExpressionItem& item : a.items()) {
    std::vector<VarId> ids;
    for (const Variable& v : item.variables) {
      auto found = b.env().get_variable(v.name().expect());
      // A name b does not know means the term has no counterpart.
      if (!found.ok()) return false;
      ids.push_back(found->id());
    }
    const double other = ids.empty()       ? b.offset()
                         : ids.size() == 1 ? b.get_linear(ids[0])
                                           : b.get_quadratic(ids[0], ids[1]);
    // An item with more than two variables always fails here, even though the lookup above read
    // only its first two ids.
    if (ids.size() > 2 || other != item.bias) return false;
  }
  return true;
}

bool same_expression(const Expression& a, const Expression& b) {
  // Checking both directions catches terms held by one side only; the offsets are also compared
  // directly.
  return terms_within(a, b) && terms_within(b, a) && a.offset() == b.offset();
}

TEST(LpRoundTripProperty, AwkwardNamesReadBackOrAreRefused) {
  std::mt19937 rng(20261212);
  int written = 0;
  for (int round = 0; round < 1500; ++round) {
    RandomModel r = random_model(rng);
    const Model& original = r.model;
    auto text = render_model(original);
    // A refusal must be a translation error whose message quotes, in single quotes, at least one
    // name of this model.
    if (!text.ok()) {
      EXPECT_EQ(text.error().kind(), ErrorKind::Translation) << text.error().message();
      bool names_one = false;
      for (const std::string& name : r.names) names_one |= text.error().message().find("'" + name + "'") != std::string::npos;
      EXPECT_TRUE(names_one) << text.error().message();
      continue;
    }
    ++written;
    auto back = read_model(*text);
    ASSERT_TRUE(back.ok()) << *text << "\n-> " << back.error().message();
    EXPECT_EQ(back->name(), original.name());
    // The sense is checked only when the objective has a term; with an empty objective it is left
    // unchecked.
    const bool empty_objective = translate::ExpressionTerms(original.objective()).next() == std::nullopt;
    if (!empty_objective) {
      EXPECT_EQ(back->sense(), original.sense()) << *text;
    }
    EXPECT_TRUE(same_expression(back->objective(), original.objective()))
        << *text << "\n" << original.objective().debug() << "\n" << back->objective().debug();
    // ASSERT rather than EXPECT, because the loop below indexes both lists by position.
    ASSERT_EQ(back->constraints().size(), original.constraints().size()) << *text;
    for (std::size_t i = 0; i < original.constraints().size(); ++i) {
      // Rows are matched by position, so the reader must keep the writer's order of constraints.
      const auto& a = original.constraints().at_index(i);
      const auto& b = back->constraints().at_index(i);
      EXPECT_EQ(a.key, b.key);
      EXPECT_EQ(a.value.comparator(), b.value.comparator());
      EXPECT_EQ(a.value.rhs(), b.value.rhs()) << *text;
      EXPECT_TRUE(same_expression(a.value.lhs(), b.value.lhs())) << *text;
    }
    // Each original variable is looked up by name in the read-back environment, and its type and
    // bounds must match exactly.
    for (VarId id : translate::model_variable_ids(original)) {
      const Variable v(original.environment(), id);
      const std::string name = v.name().expect();
      auto other = back->environment().get_variable(name);
      ASSERT_TRUE(other.ok()) << name << "\n" << *text;
      EXPECT_EQ(other->vtype().expect(), v.vtype().expect()) << name << "\n" << *text;
      EXPECT_EQ(other->bounds().expect(), v.bounds().expect()) << name << "\n" << *text;
    }
  }
  // Most models hold only names the writer can write.
  EXPECT_GT(written, 500);
}

}  // namespace
}  // namespace ov::lp
