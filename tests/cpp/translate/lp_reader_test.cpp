// The LP reader: sections and headers, objectives and labels, constraints
// over several lines, bounds statements, type sections, model building
// (sorted variable creation, bound checks) and every refusal with its text;
// and the writer's texts read back to the same model.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <tuple>

#include "translate/model/lp/parsed_lp.h"
#include "translate_test_util.h"

namespace ov::lp {
namespace {

using namespace ov::testing_translate;

constexpr double kInf = std::numeric_limits<double>::infinity();

Model read(const std::string& text) {
  auto m = read_model(text);
  EXPECT_TRUE(m.ok()) << text << "\n-> " << m.error().message();
  return m.ok() ? std::move(m).value() : Model::make(std::nullopt, Sense::Min);
}

Bounds bounds_of(const Model& m, const std::string& name) {
  return m.environment().get_variable(name).expect().bounds().expect();
}
Vtype vtype_of(const Model& m, const std::string& name) { return m.environment().vtype_of(name).expect(); }

std::vector<std::string> env_names(const Model& m) {
  std::vector<std::string> out;
  for (const Variable& v : m.environment().variables()) out.push_back(v.name().expect());
  return out;
}

bool same_expression(const Expression& a, const Expression& b) {
  return Expression::equal_contents(a, b) && Expression::equal_contents(b, a) && a.offset() == b.offset();
}

void expect_objective(const Model& m, std::initializer_list<T> terms) {
  Expression want = expr(m.environment(), terms);
  EXPECT_TRUE(same_expression(m.objective(), want)) << m.objective().debug();
}

Bounds bnd(double lo, double up) {
  return Bounds{std::isinf(lo) ? Bound::unbounded() : Bound::value(lo),
                std::isinf(up) ? Bound::unbounded() : Bound::value(up)};
}

TEST(LpReader, SectionsHeadersAndConstraints) {
  Model m = read(
      "\\ Problem name: demo\n"
      "maximize \\ the objective\n"
      " obj: 2 x + 3 y\n"
      "subject to\n"
      " first: x + y\r\n"
      "   <= 4\n"
      " x - 2 >= -inf\n"
      " k: x + 2 <= 5\n"
      " e: x == 1\n"
      "END\n"
      "anything after end is not read ~~~\n");
  EXPECT_EQ(m.name(), "demo");
  EXPECT_EQ(m.sense(), Sense::Max);
  expect_objective(m, {{{"x"}, 2}, {{"y"}, 3}});
  ASSERT_EQ(m.constraints().size(), 4u);
  struct Want {
    const char* key;
    Comparator cmp;
    double rhs;
  };
  const Want want[] = {{"first", Comparator::Le, 4}, {"c1", Comparator::Ge, -kInf}, {"k", Comparator::Le, 3},
                       {"e", Comparator::Eq, 1}};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto& entry = m.constraints().at_index(i);
    EXPECT_EQ(entry.key, want[i].key);
    EXPECT_EQ(entry.value.comparator(), want[i].cmp);
    EXPECT_EQ(entry.value.rhs(), want[i].rhs);
  }
}

TEST(LpReader, HeaderLines) {
  // The whole packed line is the header: two-word headers match, one word of them does not.
  EXPECT_EQ(read("Minimize\n x\nsubject to\n x <= 1\nEnd").constraints().size(), 1u);
  EXPECT_EQ(read("Minimize\n x\nSUCH THAT\n x <= 1\nEnd").constraints().size(), 1u);
  EXPECT_EQ(read("Minimize\n x\ns.t.\n x <= 1\nEnd").constraints().size(), 1u);
  auto split_header = read_model("Minimize\n x\nSubject  To\n x <= 1\nEnd");
  ASSERT_FALSE(split_header.ok());
  EXPECT_EQ(split_header.error().message(), "translation error: Unexpected character: <");
  auto one_word = read_model("Minimize\n x\nsubject\nto\n x <= 1\nEnd");
  ASSERT_FALSE(one_word.ok());
  EXPECT_EQ(one_word.error().message(), "translation error: Unexpected character: <");
  Model no_objective = read("Subject To\n c: x >= 1\nEnd");
  EXPECT_EQ(no_objective.sense(), Sense::Min);
  EXPECT_TRUE(no_objective.objective().linear().empty());
  EXPECT_EQ(read("Maximize\nSubject To\n c: x >= 1\nEnd").sense(), Sense::Min);
  EXPECT_EQ(read("\\PROBLEM NAME: Demo\nEnd").name(), "Demo");
  EXPECT_EQ(read("\\ Problem name: my:model\nEnd").name(), "my");
  EXPECT_EQ(read("\\ problem name without colon\nEnd").name(), "unnamed");
  EXPECT_EQ(read("SOS\nEnd").constraints().size(), 0u);
  // An empty semi-continuous section is ignored; its names never join another section.
  EXPECT_EQ(read("Minimize\n x\nGenerals\n x\nsemi\nEnd").environment().num_variables(), 1u);
  EXPECT_EQ(read("").name(), "unnamed");
}

TEST(LpReader, Bounds) {
  Model m = read(
      "Minimize\n a + b + c + d + e + f + g + h\n"
      "Bounds\n"
      " a free\n"
      " b <= 5\n b >= 1\n"
      " c <= 1\n c free\n"
      " 1 <= d <= 5\n"
      " e = 3\n"
      " f >= -inf\n"
      " g_free <= 5\n"
      " h FREE\n h <= 2\n"
      " i \t fReE\n"
      " j\xC2\xA0" "free\n"
      " free free\n"
      "End");
  EXPECT_EQ(bounds_of(m, "a"), bnd(-kInf, kInf));
  EXPECT_EQ(bounds_of(m, "b"), bnd(1, 5));
  EXPECT_EQ(bounds_of(m, "c"), bnd(-kInf, kInf));
  EXPECT_EQ(bounds_of(m, "d"), bnd(1, 5));
  EXPECT_EQ(bounds_of(m, "e"), bnd(3, 3));
  EXPECT_EQ(bounds_of(m, "f").lower, Bound::value(-kInf));
  // Only a two-word line ending in "free" is a free statement.
  EXPECT_EQ(bounds_of(m, "g_free"), bnd(0, 5));
  EXPECT_EQ(bounds_of(m, "h"), bnd(-kInf, 2));
  // Any white space parts the two words, in any script.
  for (const char* name : {"i", "j", "free"}) EXPECT_EQ(bounds_of(m, name), bnd(-kInf, kInf)) << name;
}

TEST(LpReader, TypesAndVariableOrder) {
  Model m = read(
      "Minimize\n b + a\nSubject To\n c1: c + p >= 1\nBounds\n q <= 1\n g <= 4\n"
      "Generals\n g\n p\nBinaries\n p q\n z\nGeneral\n w\nEnd");
  EXPECT_EQ(env_names(m), (std::vector<std::string>{"a", "b", "c", "g", "p", "q", "w", "z"}));
  EXPECT_EQ(vtype_of(m, "p"), Vtype::Binary);  // binary wins over general
  EXPECT_EQ(vtype_of(m, "q"), Vtype::Binary);
  EXPECT_EQ(vtype_of(m, "g"), Vtype::Integer);
  EXPECT_EQ(vtype_of(m, "w"), Vtype::Integer);
  EXPECT_EQ(vtype_of(m, "a"), Vtype::Real);
  EXPECT_EQ(bounds_of(m, "g"), bnd(0, 4));
  EXPECT_EQ(bounds_of(m, "a"), bnd(0, kInf));
  EXPECT_EQ(read("Minimize\n x\nBinaries\n x\nBounds\n x free\nEnd").environment().num_variables(), 1u);
  // Names of a type section are parted by any white space, ASCII or not
  // (no-break and ideographic spaces here).
  Model spaced = read("Minimize\n a\nGenerals\n a\tb\xC2\xA0t\xE3\x80\x80" "d\x0B e \nEnd");
  EXPECT_EQ(env_names(spaced), (std::vector<std::string>{"a", "b", "d", "e", "t"}));
  for (const char* name : {"a", "b", "d", "e", "t"}) EXPECT_EQ(vtype_of(spaced, name), Vtype::Integer) << name;
  // Names that share their first eight bytes, or are prefixes of each other.
  EXPECT_EQ(env_names(read("Minimize\n variable_b + variable_a + variable + variabl + Z\nEnd")),
            (std::vector<std::string>{"Z", "variabl", "variable", "variable_a", "variable_b"}));
}

// Long expressions over names met out of byte order, beside variables they
// do not name: each term keeps its own coefficient when the ids change, in
// a row of distinct names as in one naming a variable twice.
class LpReaderLongRows : public ::testing::TestWithParam<int> {};

TEST_P(LpReaderLongRows, Renumbered) {
  const int n = GetParam();
  std::string row;
  for (int k = n - 1; k >= 0; --k) row += " + " + std::to_string(k + 1) + " v" + std::to_string(k);
  std::string others;
  for (int k = 0; k < 40; ++k) others += " + w" + std::to_string(k);
  Model m = read("Minimize\n" + row + "\nSubject To\n a:" + others + " >= 1\n b:" + row + " <= 5\n c: 3 v50 + 2 v5 >= 1\n" +
                 " d:" + row + " + 7 v3 = 0\nEnd");
  Expression row_want(m.environment());
  for (int k = 0; k < n; ++k) row_want.linear().add_term(id_of(m.environment(), "v" + std::to_string(k)), k + 1);
  EXPECT_TRUE(same_expression(m.objective(), row_want));
  EXPECT_TRUE(same_expression(m.constraints().at_index(1).value.lhs(), row_want));
  EXPECT_TRUE(same_expression(m.constraints().at_index(2).value.lhs(), expr(m.environment(), {{{"v50"}, 3}, {{"v5"}, 2}})));
  EXPECT_EQ(m.constraints().at_index(0).value.lhs().linear().size(), 40u);
  row_want.linear().add_term(id_of(m.environment(), "v3"), 7);
  EXPECT_TRUE(same_expression(m.constraints().at_index(3).value.lhs(), row_want));
}

INSTANTIATE_TEST_SUITE_P(Lengths, LpReaderLongRows, ::testing::Values(100, 3000));

// The operator is found wherever it falls in a line, alone or split from
// its row over two lines, and ends its row there.
TEST(LpReader, OperatorAnywhereInTheLine) {
  const std::pair<const char*, Comparator> ops[] = {{"<=", Comparator::Le}, {">=", Comparator::Ge}, {"=", Comparator::Eq},
                                                    {"==", Comparator::Eq}, {"<", Comparator::Le}, {">", Comparator::Ge}};
  for (const auto& [op, cmp] : ops) {
    for (std::size_t pad = 0; pad < 18; ++pad) {
      const std::string blanks(pad, ' ');
      for (const std::string& rows : {" c: x" + blanks + op + " 2\n", " c: x + y" + blanks + "\n" + blanks + op + "2\n"}) {
        Model m = read("Subject To\n" + rows + " d: z <= 3\nEnd");
        ASSERT_EQ(m.constraints().size(), 2u) << rows;
        EXPECT_EQ(m.constraints().at_index(0).value.comparator(), cmp) << rows;
        EXPECT_EQ(m.constraints().at_index(0).value.rhs(), 2.0) << rows;
      }
    }
  }
}

// Operator characters in a label are part of the label: the comparison is
// the one after it, wherever the line puts its blanks.
TEST(LpReader, OperatorCharactersInALabel) {
  const std::tuple<const char*, Comparator, const char*> cases[] = {
      {"a<=b", Comparator::Eq, "= 3"}, {"a=b", Comparator::Ge, ">= 3"}, {"a>b", Comparator::Le, "<= 3"},
      {"a==b", Comparator::Le, "< 3"}, {"a<b", Comparator::Ge, "> 3"},  {"a>=b", Comparator::Eq, "== 3"}};
  for (const auto& [label, cmp, tail] : cases) {
    for (const char* sep : {" ", "", "    "}) {
      const std::string row = std::string(sep) + label + ":" + sep + "x + y" + sep + tail + "\n";
      Model m = read("Subject To\n" + row + " d: z <= 4\nEnd");
      ASSERT_EQ(m.constraints().size(), 2u) << row;
      EXPECT_EQ(m.constraints().at_index(0).key, label) << row;
      EXPECT_EQ(m.constraints().at_index(0).value.comparator(), cmp) << row;
      EXPECT_EQ(m.constraints().at_index(0).value.rhs(), 3.0) << row;
    }
  }
}

TEST(LpReader, Refusals) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"Minimize\n x\nSubject To\n c1: x <= 1", "translation error: unexpected rest in LP file: \n c1: x <= 1"},
      // An unfinished constraint at the end is rest too, never dropped.
      {"Minimize\n x\nSubject To\n c1: x + y", "translation error: unexpected rest in LP file:   c1: x + y"},
      {"Subject To\n c1: x <= 1\n c2: x", "translation error: unexpected rest in LP file: \n c1: x <= 1  c2: x"},
      {"Minimize\n obj: x\n o2: z\nEnd",
       "translation error: Multiple objectives found in LP file. Only a single objective is supported."},
      {"Minimize\n x\nMaximize\n y\nEnd",
       "translation error: Multiple objectives found in LP file. Only a single objective is supported."},
      {"SOS\n s1: x:1\nEnd", "translation error: Unsupported section 's1: x:1'"},
      {"Generals\n x\nSemi-Continuous\n y\nEnd", "translation error: Unsupported section 'y'"},
      {"Subject To\n c1: x + y\nEnd", "translation error: No comparison operator found in constraint: c1: x + y"},
      {"Subject To\n -5 <= x <= 5\nEnd", "translation error: Invalid RHS value ' x <= 5' for constraint '-5 <= x <= 5'"},
      {"Subject To\n c1: x <= abc\nEnd", "translation error: Invalid RHS value ' abc' for constraint 'c1: x <= abc'"},
      {"Subject To\n c1: x <= y + 1\nEnd",
       "translation error: Invalid RHS value ' y + 1' for constraint 'c1: x <= y + 1'"},
      {"Subject To\n : x <= 1\nEnd", "constraint name invalid: constraint names cannot be empty strings"},
      {"Subject To\n a: x <= 1\n a: x >= 0\nEnd", "duplicate constraint name: a"},
      {"Bounds\n x >= abc\nEnd", "translation error: Invalid bound value 'abc' in bounds entry: x >= abc"},
      {"Bounds\n 1 <= x <= five\nEnd", "translation error: Invalid bound value 'five' in bounds entry: 1 <= x <= five"},
      {"Bounds\n x < 5\nEnd", "translation error: unexpected bounds entry: x < 5"},
      {"Bounds\n x free too\nEnd", "translation error: unexpected bounds entry: x free too"},
      {"Minimize\n xy\nBounds\n xyfree\nEnd", "translation error: unexpected bounds entry: xyfree"},
      {"Bounds\n x <= 1 <= 2 <= 3\nEnd",
       "translation error: invalid bounds with '4' parts, expected '2' or '3': x <= 1 <= 2 <= 3"},
      {"Bounds\n x >= 1 >= 2\nEnd", "translation error: invalid bounds with '3' parts, expected '2': x >= 1 >= 2"},
      {"Bounds\n x = 1 = 2\nEnd", "translation error: invalid bounds with '3' parts, expected '2': x = 1 = 2"},
      {"Bounds\n x >= -1\nBinaries\n x\nEnd",
       "translation error: Invalid lower bound for binary variable 'x'. Is -1, expected 0"},
      {"Bounds\n x <= 2\nBinaries\n x\nEnd",
       "translation error: Invalid upper bound for binary variable 'x'. Is 2, expected 1"},
      {"Bounds\n x <= 2.5\nGenerals\n x\nEnd",
       "translation error: Invalid bound for variable 'x'. Is 2.5, expected integer"},
      {"Bounds\n x >= -1.5\nGenerals\n x\nEnd",
       "translation error: Invalid bound for variable 'x'. Is -1.5, expected integer"},
      {"Bounds\n 5 <= x\nEnd", "translation error: Invalid bound value 'x' in bounds entry: 5 <= x"},
      {"Bounds\n 5 <= 6\nEnd", "variable name '5' invalid: must start with an alphabetic character."},
      {"Minimize\n x ^ 3\nEnd", "translation error: LP files do not support powering a variable with a power != 2.0, is '3'"},
      // Content before the first header is refused, never dropped; a header
      // word followed by anything else on its line is content.
      {"junk\nMinimize\n x\nEnd", "translation error: text before the first section header: 'junk'"},
      {"\\ comment\n\nMinimize -24 a + 5 b + 7.4 c + 9 d\nSubject To\n c: a >= 1\nEnd",
       "translation error: text before the first section header: 'Minimize -24 a + 5 b + 7.4 c + 9 d' (a section "
       "header word such as 'Minimize' stands alone on its line)"},
      {"subject to c: x <= 1\nBounds\n x free\nEnd",
       "translation error: text before the first section header: 'subject to c: x <= 1' (a section header word such "
       "as 'subject to' stands alone on its line)"},
      {"MAX: x\nEnd", "translation error: text before the first section header: 'MAX: x' (a section header word such "
                       "as 'MAX' stands alone on its line)"},
      {"Minimization x\nEnd", "translation error: text before the first section header: 'Minimization x'"},
      {std::string(90, 'x') + "\nEnd",
       "translation error: text before the first section header: '" + std::string(80, 'x') + "...'"},
      // A byte order mark is skipped only at the very start of the text.
      {"\xEF\xBB\xBF\xEF\xBB\xBFMinimize\n x\nEnd",
       "translation error: text before the first section header: '\xEF\xBB\xBFMinimize'"},
      {"\n\xEF\xBB\xBF\\ Problem name: p\nMinimize\n x\nEnd",
       "translation error: text before the first section header: '\xEF\xBB\xBF'"},
      // Content without any header is no LP text.
      {"NAME demo\nROWS\n N obj\n", "translation error: the file is not LP text (it has no section header): 'NAME demo\nROWS\n N obj\n'"},
  };
  for (const Case& c : cases) {
    auto m = read_model(c.text);
    ASSERT_FALSE(m.ok()) << c.text;
    EXPECT_EQ(m.error().message(), c.message) << c.text;
  }
}

TEST(LpReader, QuadraticConstraint) {
  Model m = read("Subject To\n c: [ 3 x * y ] + x <= 4\n d: [ x ^ 2 - 0.5 y * x ] / 2 >= -1\nEnd");
  const auto& c = m.constraints().at_index(0).value;
  EXPECT_TRUE(same_expression(c.lhs(), expr(m.environment(), {{{"x", "y"}, 3}, {{"x"}, 1}}))) << c.lhs().debug();
  EXPECT_EQ(c.rhs(), 4);
  const auto& d = m.constraints().at_index(1).value;
  EXPECT_TRUE(same_expression(d.lhs(), expr(m.environment(), {{{"x", "x"}, 0.5}, {{"x", "y"}, -0.25}})))
      << d.lhs().debug();
}

// " + ".join of `prefix` followed by 0 .. n-1.
std::string sum_of(const std::string& prefix, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += (i == 0 ? "" : " + ") + prefix + std::to_string(i);
  return out;
}

// Products of sums multiply out within a budget of terms that grows with the
// text and lets any text reach 2^20 terms; numbers after a group cost the
// group's length once, however many there are.
TEST(LpReader, ProductsWithinTheBudget) {
  const std::string square = "( " + sum_of("x", 413) + " ) * ( " + sum_of("y", 413) + " )";
  Model m = read("Minimize\n obj: " + square + "\nEnd");
  ASSERT_TRUE(m.objective().quadratic());
  std::size_t pairs = 0;
  m.objective().quadratic()->for_each([&](VarId, VarId, double) { ++pairs; });
  EXPECT_EQ(pairs, 413u * 413u);

  std::string rows = "Subject To\n";
  for (int k = 0; k < 10; ++k) {
    rows += " c" + std::to_string(k) + ": ( " + sum_of("a", 300) + " ) ( " + sum_of("b", 300) + " ) <= 1\n";
  }
  EXPECT_EQ(read(rows + "End").constraints().size(), 10u);

  std::string ones = "Minimize\n obj: ( " + sum_of("z", 1000) + " )";
  for (int k = 0; k < 1500; ++k) ones += k % 2 == 0 ? " * 1" : " * 2";
  Model scaled = read(ones + "\nEnd");
  ASSERT_EQ(scaled.objective().linear().size(), 1000u);
  EXPECT_EQ(scaled.objective().linear().biases()[0].bias, std::ldexp(1.0, 750));

  // At the budget's edge: (1176 terms + 1) then times (1150 terms + 2)
  // costs 1177 + 1177 * 1151 = 2^20 + 64 * 4802 terms; the text holds
  // 4802 tokens with the "*" between the groups (a row of 72 terms fills
  // up), one fewer without it.
  const std::string pair = "( " + sum_of("x", 1176) + " + 1 )%( " + sum_of("y", 1150) + " + 2 )";
  const std::string row = "\nSubject To\n c: " + sum_of("z", 72) + " <= 1\nEnd";
  std::string at_edge = "Minimize\n obj: " + pair + row;
  at_edge.replace(at_edge.find('%'), 1, " * ");
  std::string past_edge = "Minimize\n obj: " + pair + row;
  past_edge.replace(past_edge.find('%'), 1, " ");
  ASSERT_EQ(expansion_budget(parse(at_edge)->scanned_tokens), 1177u + 1177u * 1151u);
  auto edge = read_model(at_edge);
  ASSERT_TRUE(edge.ok()) << edge.error().message();
  EXPECT_EQ(edge->objective().quadratic()->num_rows(), 1176u);
  auto past = read_model(past_edge);
  ASSERT_FALSE(past.ok());
  EXPECT_EQ(past.error().message(),
            "translation error: LP expression too large to multiply out: its products exceed 4194304 terms, or 64 "
            "per token of the text");

  // Far beyond the budget: refused before multiplying out.
  auto big = read_model("Minimize\n obj: ( " + sum_of("x", 2048) + " ) ( " + sum_of("y", 2048) + " )\nEnd");
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error().message(),
            "translation error: LP expression too large to multiply out: its products exceed 4194304 terms, or 64 "
            "per token of the text");
}

TEST(LpReader, ConstraintLinesWithoutOperatorJoinInLinearTime) {
  // Each line joins the pending text without scanning it again.
  std::string text = "Subject To\n";
  for (int i = 0; i < 200000; ++i) text += " + x" + std::to_string(i % 100) + "\n";
  text += " <= 1\nEnd";
  Model m = read(text);
  ASSERT_EQ(m.constraints().size(), 1u);
  EXPECT_EQ(m.constraints().at_index(0).value.lhs().linear().size(), 100u);
  auto refused = read_model("Subject To\n" + std::string(100000, 'x').append("\n") + "End");
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().message().starts_with("translation error: No comparison operator found"));
}

// Models the writer can hold read back to the same model (names sorted, so
// compared by name).
struct RoundTrip {
  const char* what;
  std::function<Model()> make;
};

class LpRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(LpRoundTrip, WriteThenRead) {
  Model original = GetParam().make();
  auto text = render_model(original);
  ASSERT_TRUE(text.ok()) << text.error().message();
  auto back = read_model(*text);
  ASSERT_TRUE(back.ok()) << *text << "\n-> " << back.error().message();
  EXPECT_EQ(back->name(), original.name());
  EXPECT_EQ(back->sense(), original.sense());
  EXPECT_TRUE(same_expression(back->objective(), original.objective())) << *text;
  // Both ways: a term lost on reading is missed only from the original's side.
  EXPECT_TRUE(ConstraintCollection::equal_contents(back->constraints(), original.constraints()) &&
              ConstraintCollection::equal_contents(original.constraints(), back->constraints()))
      << *text;
  // Every variable of the environment comes back with its type and bounds.
  EXPECT_TRUE(original.environment().equal_contents(back->environment())) << *text;
  auto again = render_model(*back);
  ASSERT_TRUE(again.ok());
  auto twice = read_model(*again);
  ASSERT_TRUE(twice.ok());
  EXPECT_TRUE(Model::equal_contents(*back, *twice));
}

const RoundTrip kRoundTrips[] = {
    {"mixed",
     [] {
       SharedEnvironment env = make_env({{"x", Vtype::Binary},
                                         {"y", Vtype::Integer, BoundsRequest{Bound::value(-3), Bound::value(10)}},
                                         {"z", Vtype::Real},
                                         {"w", Vtype::Real, BoundsRequest{Bound::unbounded(), Bound::value(5)}},
                                         {"v", Vtype::Integer, BoundsRequest{Bound::unbounded(), Bound::value(-2)}},
                                         {"u", Vtype::Real, BoundsRequest{Bound::unbounded(), Bound::unbounded()}}});
       Model m = model_of(env, expr(env, {{{"x"}, 2}, {{"y", "z"}, 3}, {{"z", "z"}, -0.25}, {{}, 1.5}}), Sense::Max,
                          "demo model");
       add_constraint(m, expr(env, {{{"x"}, 1}, {{"y"}, 1e-7}, {{"v"}, 1}}), Comparator::Le, 3, "c0");
       add_constraint(m, expr(env, {{{"y"}, 1}, {{"w"}, -1}, {{"u", "w"}, 0.1}}), Comparator::Ge, -2, "\xC3\xA9tape");
       add_constraint(m, expr(env, {{{"z"}, 123456789.125}}), Comparator::Eq, 1e21, "c2");
       return m;
     }},
    // Names that spell headers alone on their type-list lines would end the list.
    {"binary named end",
     [] {
       SharedEnvironment env = make_env({{"end", Vtype::Binary}, {"r"}});
       return model_of(env, expr(env, {{{"end"}, 1}, {{"r"}, 1}}));
     }},
    {"header words as names",
     [] {
       SharedEnvironment env = make_env({{"Subject", Vtype::Binary},
                                         {"TO", Vtype::Binary},
                                         {"generals", Vtype::Integer, BoundsRequest{Bound::value(0), Bound::value(3)}}});
       Model m = model_of(env, expr(env, {{{"Subject"}, 1}, {{"TO"}, 1}}));
       add_constraint(m, expr(env, {{{"generals"}, 1}}), Comparator::Ge, 1, "end");
       return m;
     }},
    {"constant objective only",
     [] {
       SharedEnvironment env = make_env({});
       return model_of(env, Expression(env, -5.0), Sense::Min, "k");
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, LpRoundTrip, ::testing::ValuesIn(kRoundTrips), [](const auto& info) {
  std::string n = info.param.what;
  for (char& ch : n) if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

}  // namespace
}  // namespace ov::lp
