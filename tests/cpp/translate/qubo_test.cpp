// QUBO matrices and BQM arrays: the matrix layout, the refusals in their
// order, accumulated squares by type, inverted binaries folded as 1 - x, the
// square check on import, and the bounds-checked positions of the BQM import.
#include "translate/model/qubo/qubo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>

#include "translate/model/ordered_collection.h"
#include "translate_test_util.h"

namespace ov {
namespace {

using namespace ov::testing_translate;

// One row of the export table: a builder for the model, then the expected row-major n by n matrix,
// the names in row order, the offset and the vtype reported for the whole matrix.
struct QuboCase {
  const char* what;
  std::function<Model()> make;
  std::vector<double> matrix;
  std::vector<std::string> names;
  double offset;
  Vtype vtype;
};

class QuboExport : public ::testing::TestWithParam<QuboCase> {};

TEST_P(QuboExport, Matrix) {
  const QuboCase& c = GetParam();
  // Each case builds a fresh model through make, so no state is shared between cases.
  auto q = qubo::model_to_qubo(c.make());
  ASSERT_TRUE(q.ok()) << q.error().message();
  // The matrix is copied into a std::vector<double> so it can be compared element by element with
  // the table's expected values.
  EXPECT_EQ(std::vector<double>(q->matrix.begin(), q->matrix.end()), c.matrix);
  EXPECT_EQ(q->variable_names, c.names);
  // The size n must agree with the number of names, so a variable that the objective never uses
  // still gets a row.
  EXPECT_EQ(q->n, c.names.size());
  EXPECT_EQ(q->offset, c.offset);
  EXPECT_EQ(q->vtype, c.vtype);
}

// The objective is 2x + 3y - 4xy + 5. The -4 is split as -2 into cell (0, 1) and -2 into cell (1,
// 0), and the 5 becomes the offset. With with_z, an integer variable z is added but never used.
// The table expects a zero third row and column for it and still reports Binary, so an unused
// variable's type does not cause a refusal.
Model binary_xy(bool with_z) {
  SharedEnvironment env = make_env({{"x", Vtype::Binary}, {"y", Vtype::Binary}});
  if (with_z) (void)env.add_variable("z", Vtype::Integer, std::nullopt).expect();
  return model_of(env, expr(env, {{{"x"}, 2}, {{"y"}, 3}, {{"x", "y"}, -4}, {{}, 5}}));
}

// The cases "constant only" and "empty environment" show that an objective with no variable terms
// exports as Binary, whatever types the environment holds. With no variables at all, n is 0 and
// the matrix is empty.
const QuboCase kQuboCases[] = {
    {"binary pair", [] { return binary_xy(false); }, {2, -2, -2, 3}, {"x", "y"}, 5, Vtype::Binary},
    {"unused integer row", [] { return binary_xy(true); }, {2, -2, 0, -2, 3, 0, 0, 0, 0}, {"x", "y", "z"}, 5,
     Vtype::Binary},
    {"constant only",
     [] {
       SharedEnvironment env = make_env({{"a", Vtype::Spin}, {"b", Vtype::Integer}});
       return model_of(env, Expression(env, 4.0));
     },
     {0, 0, 0, 0}, {"a", "b"}, 4, Vtype::Binary},
    {"empty environment", [] { return model_of(make_env({}), Expression(make_env({}))); }, {}, {}, 0,
     Vtype::Binary},
    // A binary square adds to the linear cell instead of replacing it.
    {"binary square accumulates",
     [] {
       SharedEnvironment env = make_env({{"x", Vtype::Binary}});
       // For a binary x, x*x equals x, so 3 + 2 lands on the single diagonal cell, giving 5.
       return model_of(env, expr(env, {{{"x"}, 3}, {{"x", "x"}, 2}}));
     },
     {5}, {"x"}, 0, Vtype::Binary},
    // A spin square is the constant 1.
    {"spin square is constant",
     [] {
       SharedEnvironment env = make_env({{"s", Vtype::Spin}});
       // The linear 1 stays on the diagonal, and the offset becomes 1 + 2 = 3.
       return model_of(env, expr(env, {{{"s"}, 1}, {{"s", "s"}, 2}, {{}, 1}}));
     },
     {1}, {"s"}, 3, Vtype::Spin},
    // 2 ~x + 3 ~x y = 2 - 2x + 3y - 3xy; ~x keeps an all-zero row.
    {"inverted binary folded",
     [] {
       // Inverting x adds a third variable named "~x" to the environment, which explains the three
       // names and the 3 by 3 matrix.
       SharedEnvironment env = make_env({{"x", Vtype::Binary}, {"y", Vtype::Binary}});
       (void)env.get_variable("x").expect().invert().expect();
       // Folded, the objective is 2 - 2x + 3y - 3xy + x = 2 - x + 3y - 3xy. That gives a diagonal
       // of -1 for x and 3 for y, -1.5 in each off-diagonal cell and an offset of 2.
       return model_of(env, expr(env, {{{"~x"}, 2}, {{"y", "~x"}, 3}, {{"x"}, 1}}));
     },
     {-1, -1.5, 0, -1.5, 3, 0, 0, 0, 0}, {"x", "y", "~x"}, 2, Vtype::Binary},
    {"only inverted binaries",
     [] {
       SharedEnvironment env = make_env({{"x", Vtype::Binary}});
       (void)env.get_variable("x").expect().invert().expect();
       // 4 ~x = 4 - 4x, so x's diagonal cell is -4, the offset is 4 and ~x's row stays zero.
       return model_of(env, expr(env, {{{"~x"}, 4}}));
     },
     {-4, 0, 0, 0}, {"x", "~x"}, 4, Vtype::Binary},
};

// GoogleTest accepts only letters, digits and underscores in parameter names, so every other
// character of the description is replaced with '_'. For example, "binary pair" becomes
// "binary_pair".
INSTANTIATE_TEST_SUITE_P(Cases, QuboExport, ::testing::ValuesIn(kQuboCases),
                         [](const auto& info) {
                           std::string n = info.param.what;
                           // The cast to unsigned char keeps std::isalnum defined for bytes above
                           // 0x7F.
                           for (char& ch : n) if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

// Larger random objectives against a plain reference: cells (i, j) and (j, i)
// each receive half of every pair in term order, squares go by the type.
// Forty variables span several blocks of rows with a ragged last one; some
// variables are removed (gaps in the ids) or unused (empty rows), some
// entries cancel to a stored 0.0, and a shuffled environment (rows not in id
// order) puts some pairs' cells in the row of their column's variable.
struct RandomQuboCase {
  const char* what;
  Vtype vtype;
  bool shuffled;
};

class QuboExportRandom : public ::testing::TestWithParam<RandomQuboCase> {};

TEST_P(QuboExportRandom, MatchesReference) {
  const RandomQuboCase& c = GetParam();
  // 43 ids, minus the three removed below, leaves the forty variables the comment above describes.
  constexpr std::size_t kVars = 43;
  SharedEnvironment env = SharedEnvironment::new_empty();
  {
    // The braces limit the writer w to this block, so it is gone before env.read() is called
    // below.
    auto w = env.write();
    if (c.shuffled) {
      w->reserve_ids(kVars);
      for (std::size_t k = 0; k < kVars; ++k) {
        // For example, k = 1, 2, 3 give ids 17, 34 and 51 % 43 = 8.
        const VarId id = static_cast<VarId>((k * 17) % kVars);  // 17 is prime to 43: every id once
        w->insert_record_unchecked(id, VariableRecord::make("v" + std::to_string(id), c.vtype, std::nullopt).expect());
      }
    } else {
      for (std::size_t k = 0; k < kVars; ++k) (void)w->add_variable("v" + std::to_string(k), c.vtype, std::nullopt).expect();
    }
    // Removing ids 3, 20 and 21 leaves gaps, so row positions differ from ids after the first
    // removal.
    for (VarId gone : {3u, 20u, 21u}) w->remove_variable(gone);
  }
  // held lists the ids in the order variables() visits them, which the test treats as the matrix's
  // row order. position maps an id back to its row. Removed ids keep SIZE_MAX, and pick never
  // returns them.
  std::vector<VarId> held;
  std::vector<std::size_t> position(kVars, SIZE_MAX);
  for (const auto& [id, rec] : env.read()->variables()) {
    position[id] = held.size();
    held.push_back(id);
  }
  const std::size_t n = held.size();

  // Fixed seeds make each case reproducible. Shuffled and plain cases draw different objectives.
  std::mt19937 rng(c.shuffled ? 7 : 11);
  auto pick = [&] { return held[std::uniform_int_distribution<std::size_t>(0, n - 1)(rng)]; };
  // The value is an integer from -40 to 40 divided by 8, plus 0.001. For example, -40 gives
  // -4.999. No draw can be exactly 0.0, so every zero in the objective comes from the cancellation
  // below.
  auto bias = [&] { return std::uniform_int_distribution<int>(-40, 40)(rng) / 8.0 + 0.001; };
  Expression e(env, 1.25);
  for (int k = 0; k < 30; ++k) e.linear().add_term(pick(), bias());
  for (int k = 0; k < 300; ++k) {
    const VarId a = pick(), b = pick();
    // Rows 4, 13, 22 and 31 of the forty get no quadratic entries. a may equal b, which produces
    // square terms.
    if (position[a] % 9 == 4 || position[b] % 9 == 4) continue;  // some rows stay empty
    const double x = bias();
    e.quadratic_part().add_term(a, b, x);
    // On iterations 0, 25, ..., 275 that are not skipped, the pair's current total is added back
    // negated. x + (-x) is exactly 0.0, so the pair stays stored with a zero bias.
    if (k % 25 == 0) e.quadratic_part().add_term(a, b, -e.get_quadratic(a, b));  // a stored 0.0
  }

  std::vector<double> want(n * n, 0.0);
  double offset = e.offset();
  // position * (n + 1) is the diagonal index i * n + i. For example, row 2 with n = 40 gives 82.
  for (const OneVarTerm& t : e.linear().biases()) want[position[t.idx] * (n + 1)] += t.bias;
  // The reference adds the halves in for_each order. Because the comparison below uses exact
  // double equality, the export must produce the same sums bit for bit.
  e.quadratic()->for_each([&](VarId a, VarId b, double x) {
    if (x == 0.0) return;
    const std::size_t i = position[a], j = position[b];
    if (i != j) {
      want[i * n + j] += x / 2;
      want[j * n + i] += x / 2;
    } else if (c.vtype == Vtype::Spin) {
      // A spin square is 1, so its bias moves to the offset.
      offset += x;
    } else {
      want[i * n + i] += x;
    }
  });

  auto q = qubo::model_to_qubo(model_of(env, std::move(e)));
  ASSERT_TRUE(q.ok()) << q.error().message();
  ASSERT_EQ(q->n, n);
  // want has n * n cells, so empty rows and cancelled pairs must appear in the export as stored
  // 0.0 values.
  EXPECT_EQ(std::vector<double>(q->matrix.begin(), q->matrix.end()), want);
  EXPECT_EQ(q->offset, offset);
  EXPECT_EQ(q->vtype, c.vtype);
}

const RandomQuboCase kRandomQuboCases[] = {
    {"binary", Vtype::Binary, false},
    {"spin", Vtype::Spin, false},
    {"binary_shuffled_ids", Vtype::Binary, true},
    {"spin_shuffled_ids", Vtype::Spin, true},
};

// These names already consist of letters and underscores, so they are used unchanged.
INSTANTIATE_TEST_SUITE_P(Cases, QuboExportRandom, ::testing::ValuesIn(kRandomQuboCases),
                         [](const auto& info) { return std::string(info.param.what); });

// The QUBO and BQM exports word their refusals identically, except for the two vtype refusals.
struct RefusalCase {
  const char* what;
  std::function<Model()> make;
  std::string qubo_message;
  std::string bqm_message;
};

class ExportRefusal : public ::testing::TestWithParam<RefusalCase> {};

// Both exports receive the same model, and each must report the first refusal in its order. The
// cases show the degree check before the constraint check, and the constraint check before the
// sense check.
TEST_P(ExportRefusal, BothExports) {
  const RefusalCase& c = GetParam();
  Model m = c.make();
  auto q = qubo::model_to_qubo(m);
  ASSERT_FALSE(q.ok());
  EXPECT_EQ(q.error().message(), c.qubo_message);
  auto b = bqm::model_to_bqm(m);
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(b.error().message(), c.bqm_message);
}

const RefusalCase kRefusals[] = {
    {"constrained maximisation",
     [] {
       SharedEnvironment env = make_env({{"x", Vtype::Binary}});
       // This model is both constrained and maximising, and the constraint refusal wins.
       Model m = model_of(env, expr(env, {{{"x"}, 1}}), Sense::Max);
       add_constraint(m, expr(env, {{{"x"}, 1}}), Comparator::Le, 1, "c");
       return m;
     },
     "the model is not unconstrained", "the model is not unconstrained"},
    {"higher order first",
     [] {
       SharedEnvironment env = make_env({{"x", Vtype::Binary}, {"y", Vtype::Binary}, {"z", Vtype::Binary}});
       // Here the degree refusal wins over both the constraint and the maximisation.
       Model m = model_of(env, expr(env, {{{"x", "y", "z"}, 1}}), Sense::Max);
       add_constraint(m, expr(env, {{{"x"}, 1}}), Comparator::Le, 1, "c");
       return m;
     },
     "the model is not linear or quadratic", "the model is not linear or quadratic"},
    // Higher-order biases that cancel in a sum are still terms a matrix cannot hold.
    {"higher order summing to zero",
     [] {
       SharedEnvironment env = make_env({{"x", Vtype::Binary}, {"y", Vtype::Binary}, {"z", Vtype::Binary}});
       return model_of(env, expr(env, {{{"x", "y", "z"}, 1}, {{"x", "x", "y"}, -1}, {{"x", "y"}, 1}}));
     },
     "the model is not linear or quadratic", "the model is not linear or quadratic"},
    {"maximisation",
     [] {
       SharedEnvironment env = make_env({{"x", Vtype::Binary}});
       return model_of(env, expr(env, {{{"x"}, 1}}), Sense::Max);
     },
     "the model's sense is not Minimize", "the model's sense is not Minimize"},
    {"mixed types",
     [] {
       // A mixed binary and spin objective is refused with different wording by each export.
       SharedEnvironment env = make_env({{"x", Vtype::Binary}, {"s", Vtype::Spin}});
       return model_of(env, expr(env, {{{"x"}, 1}, {{"s"}, 1}}));
     },
     "unexpected Vtype: model's variables must be a single vtype",
     "unexpected Vtype: variables have different vtypes"},
    {"integer",
     [] {
       SharedEnvironment env = make_env({{"i", Vtype::Integer}});
       return model_of(env, expr(env, {{{"i"}, 1}}));
     },
     "unexpected Vtype: model's vtype must be binary or spin",
     "unexpected Vtype: vtype is not Vtype.BINARY or Vtype.SPIN"},
    // Folding ~x brings the binary x into a spin model.
    {"inverted binary in spin model",
     [] {
       SharedEnvironment env = make_env({{"x", Vtype::Binary}, {"s", Vtype::Spin}});
       (void)env.get_variable("x").expect().invert().expect();
       // The objective itself names only the spin s and "~x".
       return model_of(env, expr(env, {{{"s"}, 1}, {{"~x", "s"}, 2}}));
     },
     "unexpected Vtype: model's variables must be a single vtype",
     "unexpected Vtype: variables have different vtypes"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ExportRefusal, ::testing::ValuesIn(kRefusals), [](const auto& info) {
  std::string n = info.param.what;
  for (char& ch : n) if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

// For n = 2, the values {1, 2, 4, 3} are read row-major. The diagonals 1 and 3 become linear
// biases, and the off-diagonal cells 2 and 4 are summed into one quadratic bias of 6.
TEST(QuboImport, BuildsObjective) {
  const std::vector<double> values = {1, 2, 4, 3};
  // The arguments after n are the vtype, offset, names and model name, as the call at 283 shows
  // with Spin, 1.5, the names and "q".
  auto m = qubo::qubo_to_model(values, 2, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m->name(), "unnamed");
  EXPECT_EQ(m->sense(), Sense::Min);
  const SharedEnvironment& env = m->environment();
  // Without names, the variables are called x_0, x_1 and so on, binary with bounds 0 to 1.
  Variable x0 = env.get_variable("x_0").expect();
  EXPECT_EQ(x0.vtype().expect(), Vtype::Binary);
  EXPECT_EQ(x0.bounds().expect(), (Bounds{Bound::value(0), Bound::value(1)}));
  EXPECT_EQ(m->objective().get_linear(0), 1);
  EXPECT_EQ(m->objective().get_linear(1), 3);
  EXPECT_EQ(m->objective().get_quadratic(0, 1), 6);
  EXPECT_EQ(m->objective().offset(), 0);

  const std::vector<double> cancel = {0, 2, -2, 0};
  // The cells 2 and -2 sum to 0, so no quadratic term is kept, and the zero diagonal adds no
  // linear terms. Only the offset 1.5 remains.
  auto c = qubo::qubo_to_model(cancel, 2, Vtype::Spin, 1.5, std::vector<std::string>{"a", "b"}, "q");
  ASSERT_TRUE(c.ok());
  EXPECT_FALSE(c->objective().has_quadratic());
  EXPECT_TRUE(c->objective().linear().empty());
  EXPECT_EQ(c->objective().offset(), 1.5);
  EXPECT_EQ(c->name(), "q");

  // n = 0 with no values is accepted and yields a model holding only its offset.
  auto empty = qubo::qubo_to_model({}, 0, std::nullopt, 7.0, std::nullopt, std::nullopt);
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->environment().num_variables(), 0u);
  EXPECT_EQ(empty->objective().offset(), 7);
}

TEST(QuboImport, Refusals) {
  const std::vector<double> four = {1, 2, 4, 3};
  struct Case {
    std::vector<double> values;
    std::size_t n;
    std::optional<std::vector<std::string>> names;
    std::string message;
  };
  // The size check requires exactly n * n values. For example, 3 and 6 values both fail for 2 by
  // 2, which needs 4, and 1 value fails for n = 0, which needs none.
  const Case cases[] = {
      {four, 2, std::vector<std::string>{"a", "b", "c"},
       "number of variable names does not match number of variables: is 3, expected 2"},
      {four, 2, std::vector<std::string>{"a", "a"}, "variable exists: a"},
      {four, 2, std::vector<std::string>{"1a", "b"},
       "variable name '1a' invalid: must start with an alphabetic character."},
      {{1, 2, 3}, 2, std::nullopt, "translation error: QUBO matrix must be square: 3 values do not form a 2 x 2 matrix"},
      {{1, 2, 3, 4, 5, 6}, 2, std::nullopt,
       "translation error: QUBO matrix must be square: 6 values do not form a 2 x 2 matrix"},
      {{1}, 0, std::nullopt, "translation error: QUBO matrix must be square: 1 values do not form a 0 x 0 matrix"},
  };
  for (const Case& c : cases) {
    auto m = qubo::qubo_to_model(c.values, c.n, std::nullopt, std::nullopt, c.names, std::nullopt);
    ASSERT_FALSE(m.ok());
    EXPECT_EQ(m.error().message(), c.message);
  }
}

TEST(QuboImport, RoundTripKeepsCoefficients) {
  // This is the 3 by 3 export with z's zero row, from the case "unused integer row".
  auto first = qubo::model_to_qubo(binary_xy(true)).expect();
  auto model = qubo::qubo_to_model(first.matrix, first.n, first.vtype, first.offset, first.variable_names,
                                   first.name)
                   .expect();
  auto again = qubo::model_to_qubo(model);
  // z came back binary, so the type check still passes.
  ASSERT_TRUE(again.ok());
  // Splitting each pair in half and summing it back must reproduce the same cells exactly.
  EXPECT_EQ(again->matrix, first.matrix);
  EXPECT_EQ(again->variable_names, first.variable_names);
  EXPECT_EQ(again->offset, 5);
}

// The BQM keeps one linear entry per name, plus the quadratic biases as coordinate lists. The -3
// is stored whole at (0, 1) rather than halved as in the QUBO matrix.
TEST(BqmExport, Arrays) {
  SharedEnvironment env = make_env({{"x", Vtype::Binary}, {"y", Vtype::Binary}});
  auto b = bqm::model_to_bqm(model_of(env, expr(env, {{{"x"}, 1}, {{"y"}, 2}, {{"x", "y"}, -3}, {{}, 5}})));
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(b->offset, 5);
  EXPECT_EQ(b->linear, (std::vector<double>{1, 2}));
  EXPECT_EQ(b->quadratic, (std::vector<double>{-3}));
  EXPECT_EQ(b->rows, (std::vector<std::int32_t>{0}));
  EXPECT_EQ(b->cols, (std::vector<std::int32_t>{1}));
  EXPECT_EQ(b->vtype, Vtype::Binary);
  EXPECT_EQ(b->names, (std::vector<std::string>{"x", "y"}));

  // A cancelled linear term keeps its variable with 0.0; only-quadratic too.
  Expression e = expr(env, {{{"x", "y"}, 1}});
  e.linear().add_term(0, 2);
  e.linear().add_term(0, -2);
  // Here x's +2 and -2 cancel, and y appears only in the quadratic term, yet both keep a linear
  // entry of 0.
  auto z = bqm::model_to_bqm(model_of(env, e)).expect();
  EXPECT_EQ(z.linear, (std::vector<double>{0, 0}));

  // A constant-only objective has no vtype to report. The BQM export refuses it, whereas the QUBO
  // export accepts it as Binary.
  auto constant = bqm::model_to_bqm(model_of(env, Expression(env, 1.0)));
  ASSERT_FALSE(constant.ok());
  EXPECT_EQ(constant.error().message(), "unexpected Vtype: variables have different vtypes");
}

// Unlike the QUBO export, which keeps a zero row for "~x", the names here hold only x and y.
TEST(BqmExport, InvertedBinaryFoldsOntoPartner) {
  SharedEnvironment env = make_env({{"x", Vtype::Binary}, {"y", Vtype::Binary}});
  (void)env.get_variable("y").expect().invert().expect();
  // x + 2 ~y + 3 x ~y = 2 + x - 2y + 3x - 3xy; y joins the names after x.
  auto b = bqm::model_to_bqm(model_of(env, expr(env, {{{"x"}, 1}, {{"~y"}, 2}, {{"x", "~y"}, 3}}))).expect();
  EXPECT_EQ(b.names, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(b.offset, 2);
  // x collects 1 + 3 = 4, and y collects -2 from folding 2 ~y.
  EXPECT_EQ(b.linear, (std::vector<double>{4, -2}));
  EXPECT_EQ(b.quadratic, (std::vector<double>{-3}));
  EXPECT_EQ(b.rows, (std::vector<std::int32_t>{0}));
  EXPECT_EQ(b.cols, (std::vector<std::int32_t>{1}));
}

TEST(BqmImport, EntriesAddUp) {
  std::vector<double> lin = {1.5, 2.5, 9};
  std::vector<std::uint64_t> lin_idx = {0, 0};
  // The quadratic entries (0, 1) = 1 and (1, 0) = 2 add up to one a*b bias of 3. The diagonal
  // entry (0, 0) = 4 joins a's linear 1.5 + 2.5, both placed at index 0, giving 8.
  std::vector<double> quads = {1, 2, 4};
  std::vector<std::uint64_t> rows = {0, 1, 0};
  std::vector<std::uint64_t> cols = {1, 0, 0};
  auto m = bqm::bqm_to_model({"a", "b"}, Vtype::Binary, 1, lin, lin_idx, quads, rows, cols, std::nullopt);
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m->name(), "unnamed");
  // The diagonal (0, 0, 4) is binary a*a = a.
  EXPECT_EQ(m->objective().get_linear(0), 8);
  EXPECT_EQ(m->objective().get_quadratic(0, 1), 3);
  EXPECT_EQ(m->objective().offset(), 1);

  // For a spin, a*a is 1, so the diagonal 2 goes to the offset and leaves no quadratic term.
  auto spin = bqm::bqm_to_model({"a"}, Vtype::Spin, 0, {}, {}, std::vector<double>{2},
                                std::vector<std::uint64_t>{0}, std::vector<std::uint64_t>{0}, "s")
                  .expect();
  EXPECT_EQ(spin.objective().offset(), 2);
  EXPECT_FALSE(spin.objective().has_quadratic());

  auto exists = bqm::bqm_to_model({"a", "a"}, Vtype::Binary, 0, {}, {}, {}, {}, {}, std::nullopt);
  ASSERT_FALSE(exists.ok());
  EXPECT_EQ(exists.error().message(), "variable exists: a");
}

// Out-of-range positions are thrown as InternalFailure rather than returned as an error result.
TEST(BqmImport, PositionsAreBoundsChecked) {
  const std::vector<double> one = {1.0};
  const std::vector<std::uint64_t> at1 = {1};
  const std::vector<std::uint64_t> at0 = {0};
  // The call must throw InternalFailure with exactly this text. A normal return is recorded as a
  // failure by ADD_FAILURE.
  auto expect_index_failure = [](auto&& call, const std::string& text) {
    try {
      (void)call();
      ADD_FAILURE() << "no failure";
    } catch (const InternalFailure& f) {
      EXPECT_EQ(std::string(f.what()), text);
    }
  };
  // With one name, the only valid position is 0, so linear index 1 fails.
  expect_index_failure([&] { return bqm::bqm_to_model({"a"}, Vtype::Binary, 0, one, at1, {}, {}, {}, {}); },
                       "index out of bounds: the len is 1 but the index is 1");
  expect_index_failure([&] { return bqm::bqm_to_model({"a"}, Vtype::Binary, 0, {}, {}, one, at1, at0, {}); },
                       "index out of bounds: the len is 1 but the index is 1");
  expect_index_failure(
      [&] {
        // UINT64_MAX is reported whole in the message, without being narrowed first.
        return bqm::bqm_to_model({"a"}, Vtype::Binary, 0, {}, {}, one, at0,
                                 std::vector<std::uint64_t>{UINT64_MAX}, {});
      },
      "index out of bounds: the len is 1 but the index is 18446744073709551615");
}

TEST(BqmRoundTrip, NamesFollowFirstUse) {
  // The import names a and b, with b's linear 2 at index 1 and the pair (1, 0) with bias 3.
  auto m = bqm::bqm_to_model({"a", "b"}, Vtype::Binary, 1, std::vector<double>{2},
                             std::vector<std::uint64_t>{1}, std::vector<double>{3},
                             std::vector<std::uint64_t>{1}, std::vector<std::uint64_t>{0}, std::nullopt)
               .expect();
  auto b = bqm::model_to_bqm(m).expect();
  EXPECT_EQ(b.offset, 1);
  EXPECT_EQ(b.linear, (std::vector<double>{2, 0}));
  EXPECT_EQ(b.quadratic, (std::vector<double>{3}));
  EXPECT_EQ(b.rows, (std::vector<std::int32_t>{1}));
  EXPECT_EQ(b.cols, (std::vector<std::int32_t>{0}));
  // b appears first in the objective through its linear term, so it takes position 0 and a takes
  // position 1. The pair is therefore reported as row 1, col 0, and a's linear entry is 0.
  EXPECT_EQ(b.names, (std::vector<std::string>{"b", "a"}));
}

}  // namespace
}  // namespace ov
