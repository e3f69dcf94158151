// Random models written as MPS and read back: every model either comes back
// equal (checked both ways) or is refused by the writer. Names are drawn from
// the dialect's own words (section headers, marker words, bound and row
// types, sense words, the writer's vector and row names) in several cases,
// and from other awkward names the environment accepts.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "../translate_test_util.h"
#include "translate/model/mps/reader.h"
#include "translate/model/mps/writer.h"

namespace ov::mps {
namespace {

const char* const kNames[] = {
    "NAME",    "ROWS",    "COLUMNS", "RHS",     "RANGES", "BOUNDS",  "BOUND",   "ENDATA",   "OBJSENSE", "QUADOBJ",
    "QCMATRIX", "MARKER", "INTORG",  "INTEND",  "MARK0000", "OBJ",   "OBJ1",    "RHS1",     "BND1",     "LO",
    "UP",      "FX",      "FR",      "BV",      "LI",     "UI",      "MI",      "PL",       "N",        "L",
    "G",       "E",       "MAX",     "MIN",     "MAXIMIZE", "MINIMIZE", "name", "Rows",     "endata",   "rhs",
    "bounds",  "qcmatrix", "objsense", "marker", "x",     "y1",      "a_b",     "a,b",      "f(x)",     "x(1,2)",
    "Z)",      "q((",     "inf",     "nan",     "e1",     "E10",     "S",       "SOS",      "C0",       "x_0"};

// Values a file must carry exactly: whole, fractional, tiny and huge.
const double kValues[] = {1.0, -2.0, 0.5, 3.25, 0.1, -7.125, 1e-300, -3e-17, 2.220446049250313e-16, 1e20, 123456.789};

class RandomModels {
 public:
  explicit RandomModels(std::uint32_t seed) : rng_(seed) {}

  Model next() {
    SharedEnvironment env = SharedEnvironment::new_empty();
    std::vector<VarId> vars;
    std::vector<Vtype> types;
    const int n = pick(1, 6);
    for (int i = 0; i < n; ++i) {
      const Vtype t = std::vector<Vtype>{Vtype::Binary, Vtype::Integer, Vtype::Real}[pick(0, 2)];
      auto v = env.add_variable(name(), t, bounds(t));
      if (!v.ok()) continue;  // a name taken already, or one the environment refuses
      vars.push_back(v->id());
      types.push_back(t);
    }
    // A model name is free text: sometimes two words.
    const std::string model_name = pick(0, 1) ? name() : name() + " " + name();
    Model m = Model::with_environment(model_name, pick(0, 1) ? Sense::Max : Sense::Min, env);
    if (vars.empty()) return m;
    // Every variable takes part in the objective, so each is written.
    Expression obj(env);
    for (VarId v : vars) obj.linear().add_term(v, value());
    add_pairs(obj, vars, types);
    if (pick(0, 1)) obj.add_assign_scalar(value());
    m.set_objective(std::move(obj));
    const int rows = pick(0, 3);
    for (int r = 0; r < rows; ++r) {
      Expression lhs(env);
      for (VarId v : vars) {
        if (pick(0, 1)) lhs.linear().add_term(v, value());
      }
      add_pairs(lhs, vars, types);
      const Comparator c = std::vector<Comparator>{Comparator::Le, Comparator::Ge, Comparator::Eq}[pick(0, 2)];
      const std::string key = name();
      auto made = Constraint::make(std::move(lhs), c, key, value());
      if (!made.ok()) continue;
      (void)m.constraints().add_constraint(std::move(made).value(), key);
    }
    return m;
  }

 private:
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  std::string name() { return kNames[pick(0, std::size(kNames) - 1)]; }
  double value() { return kValues[pick(0, std::size(kValues) - 1)] * (pick(0, 1) ? 1 : -1); }

  // Integer bounds of exactly [0, 1] read back as a binary variable, by the
  // dialect's rule, so integers start at 2.
  std::optional<BoundsRequest> bounds(Vtype t) {
    if (t == Vtype::Binary || pick(0, 2) == 0) return std::nullopt;
    if (t == Vtype::Integer) {
      switch (pick(0, 3)) {
        case 0: return BoundsRequest{Bound::value(2), Bound::value(9)};
        case 1: return BoundsRequest{Bound::unbounded(), Bound::value(4)};
        case 2: return BoundsRequest{Bound::value(-3), Bound::unbounded()};
        default: return BoundsRequest{Bound::unbounded(), Bound::unbounded()};
      }
    }
    switch (pick(0, 3)) {
      case 0: return BoundsRequest{Bound::value(-1.5), Bound::value(1e-300)};
      case 1: return BoundsRequest{Bound::unbounded(), Bound::value(0.25)};
      case 2: return BoundsRequest{Bound::value(2.5), Bound::unbounded()};
      default: return BoundsRequest{Bound::unbounded(), Bound::unbounded()};
    }
  }

  // Products of two variables; a square only of a non-binary one (a binary
  // x*x is x, and the reader applies that rule).
  void add_pairs(Expression& e, const std::vector<VarId>& vars, const std::vector<Vtype>& types) {
    const int k = pick(0, 3);
    for (int i = 0; i < k; ++i) {
      const std::size_t a = pick(0, static_cast<int>(vars.size()) - 1);
      const std::size_t b = pick(0, static_cast<int>(vars.size()) - 1);
      if (a == b && types[a] == Vtype::Binary) continue;
      e.quadratic_part().add_term(vars[a], vars[b], value());
    }
  }

  std::mt19937 rng_;
};

TEST(MpsRoundTrip, RandomModelsWithKeywordNamesReadBackOrAreRefused) {
  RandomModels models(20261212);
  int written = 0;
  for (int i = 0; i < 2000; ++i) {
    const Model m = models.next();
    auto text = render_model(m);
    if (!text.ok()) {
      EXPECT_EQ(text.error().kind(), ErrorKind::Translation) << text.error().message();
      continue;
    }
    ++written;
    auto back = read_model(*text);
    ASSERT_TRUE(back.ok()) << back.error().message() << "\n" << *text;
    EXPECT_EQ(back->name(), m.name()) << *text;
    EXPECT_EQ(back->sense(), m.sense()) << *text;
    EXPECT_TRUE(Model::equal_contents(*back, m)) << *text;
    EXPECT_TRUE(Model::equal_contents(m, *back)) << *text;
    if (::testing::Test::HasFailure()) break;
  }
  // Most models hold no refused name; the check above must have run often.
  EXPECT_GT(written, 1000);
}

}  // namespace
}  // namespace ov::mps
