// The LP writer's exact text (layout, signs, zero terms, bound lines, packed
// type lists), its refusals, and file output that never touches a file for a
// refused model.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>

#include "translate/model/lp/lp.h"
#include "translate/model/text_file.h"
#include "translate_test_util.h"

namespace ov::lp {
namespace {

using namespace ov::testing_translate;

// Used as the right-hand side in a line case and as a coefficient or offset in the refusal cases.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Either side may be left unset with std::nullopt, as variable c in BoundLines is, instead of
// being given an explicit Bound.
BoundsRequest range(std::optional<Bound> lo, std::optional<Bound> up) { return BoundsRequest{lo, up}; }

// One variable per bound shape: binary x, integer y in [0, 10], real z with default bounds, and
// real w bounded only above. The objective holds a linear term, a quadratic term and a constant,
// and w is used only by c1.
Model demo_model() {
  SharedEnvironment env = make_env({{"x", Vtype::Binary},
                                    {"y", Vtype::Integer, range(Bound::value(0), Bound::value(10))},
                                    {"z", Vtype::Real},
                                    {"w", Vtype::Real, range(Bound::unbounded(), Bound::value(5))}});
  Model m = model_of(env, expr(env, {{{"x"}, 2}, {{"y", "z"}, 3}, {{}, 1}}), Sense::Min, "demo");
  add_constraint(m, expr(env, {{{"x"}, 1}, {{"y"}, 1}}), Comparator::Le, 3, "c0");
  add_constraint(m, expr(env, {{{"y"}, 1}, {{"w"}, -1}}), Comparator::Ge, -2, "c1");
  return m;
}

// On failure this records a non-fatal failure with the error message and returns an empty string,
// so a caller's text comparison fails instead of dereferencing a failed result.
std::string render(const Model& m) {
  auto text = render_model(m);
  EXPECT_TRUE(text.ok()) << text.error().message();
  return text.ok() ? *text : std::string();
}

// The quadratic 3·y·z is written doubled inside the bracket and divided by 2, so it reads as [ 6 y
// * z ] / 2. It comes before the linear terms, then 0 w for w, which only c1 uses, and the
// constant comes last. z has default bounds and gets z >= 0, while binary x gets no bound line.
TEST(LpWriter, CompleteExample) {
  // w is bounded only above: stated free first, so its lower side stays open.
  EXPECT_EQ(render(demo_model()),
            "\\ Model demo\n"
            "\\ Problem name: demo\n"
            "\n"
            "Minimize\n"
            " [ 6 y * z ] / 2 + 2 x + 0 w + 1\n"
            "Subject To\n"
            " c0: 1 x + 1 y <= 3\n"
            " c1: 1 y - 1 w >= -2\n"
            "Bounds\n"
            " 0 <= y <= 10\n"
            " z >= 0\n"
            " w free\n"
            " w <= 5\n"
            "Binaries\n"
            " x\n"
            "Generals\n"
            " y\n"
            "End");
}

// With no variables and no name, the model is called unnamed. Every section header is still
// written with an empty body, and no Binaries or Generals section appears.
TEST(LpWriter, EmptyModel) {
  SharedEnvironment env = make_env({});
  EXPECT_EQ(render(model_of(env, Expression(env))),
            "\\ Model unnamed\n\\ Problem name: unnamed\n\nMinimize\n\nSubject To\n\nBounds\n\n\nEnd");
}

// what becomes the test name, and make builds a new model for each run.
struct ExprCase {
  const char* what;
  std::function<Model()> make;
  std::string line;  // the objective line, or with a constraint the first constraint line
};

class LpWriterLines : public ::testing::TestWithParam<ExprCase> {};

TEST_P(LpWriterLines, Line) {
  const std::string text = render(GetParam().make());
  // The expected line is searched for between two line breaks, so it must match a whole line of
  // the output and not just part of one.
  EXPECT_NE(text.find("\n" + GetParam().line + "\n"), std::string::npos) << text;
}

// Four variables x, y, z and w are made with no type or bounds given, in that order, so x has id
// 0. The optional constraint is always keyed c, and by default it is <= 1 in a minimising model.
Model xyz(std::initializer_list<T> objective, std::optional<std::initializer_list<T>> constraint = std::nullopt,
          Comparator cmp = Comparator::Le, double rhs = 1, Sense sense = Sense::Min) {
  SharedEnvironment env = make_env({{"x"}, {"y"}, {"z"}, {"w"}});
  Model m = model_of(env, expr(env, objective), sense);
  if (constraint) add_constraint(m, expr(env, *constraint), cmp, rhs, "c");
  return m;
}

// Each entry gives the exact line expected. Signs are written as separate " + " or " - " tokens,
// quadratic objective terms are doubled and halved, and constraint quadratics are not halved.
// Numbers are written in plain positional form with no exponent.
const ExprCase kLines[] = {
    {"constant", [] { return xyz({{{}, 5}}); }, " + 5"},
    {"negative constant", [] { return xyz({{{}, -5}}); }, " - 5"},
    {"negative first", [] { return xyz({{{"x"}, -1}, {{"y"}, 1}}); }, " - 1 x + 1 y"},
    {"quadratic alone with zero term", [] { return xyz({{{"x", "y"}, 1}}, {{{{"z"}, 1}}}); },
     " [ 2 x * y ] / 2 + + 0 z"},
    {"negative after bracket", [] { return xyz({{{"x", "y"}, -1}, {{"z"}, -3}}); }, " [ - 2 x * y ] / 2 - 3 z"},
    {"square", [] { return xyz({{{"x", "x"}, 0.5}}); }, " [ 1 x * x ] / 2"},
    {"named by objective only gets no zero term", [] { return xyz({{{"x"}, 1}}, {{{{"x"}, 1}, {{"y"}, 1}}}); },
     " 1 x + 0 y"},
    {"cancelled coefficient gets a zero term",
     [] {
       // x appears only in the constraint, so the objective line shows it as a zero term after y.
       Model m = xyz({{{"y"}, 1}}, {{{{"x"}, 1}}});
       // Id 0 is x. Adding 2 and then -2 leaves it with a zero coefficient in the objective, and
       // the expected line still gives it as 0 x.
       m.objective().linear().add_term(0, 2);
       m.objective().linear().add_term(0, -2);
       return m;
     },
     " 1 y + 0 x"},
    {"small and large numbers", [] { return xyz({{{"x"}, 1e-7}, {{"y"}, 1e21}, {{"z"}, 0.1}}); },
     " 0.0000001 x + 1000000000000000000000 y + 0.1 z"},
    {"constraint quadratic not halved", [] { return xyz({}, {{{{"x", "y"}, 3}, {{"z"}, -1}}}, Comparator::Eq, -0.0); },
     " c: [ 3 x * y ] - 1 z = -0"},
    {"empty constraint", [] { return xyz({}, {{}}, Comparator::Le, 3); }, " c:  <= 3"},
    {"infinite right-hand side", [] { return xyz({}, {{{{"x"}, 1}}}, Comparator::Ge, -kInf); }, " c: 1 x >= -inf"},
    {"maximise with empty objective", [] { return xyz({}, std::nullopt, Comparator::Le, 1, Sense::Max); },
     "Maximize\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, LpWriterLines, ::testing::ValuesIn(kLines), [](const auto& info) {
  // gtest test names may hold only letters, digits and underscores, so every other character of
  // the description becomes '_'.
  std::string n = info.param.what;
  for (char& ch : n) if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

TEST(LpWriter, BoundLines) {
  // a is free on both sides, b is integer and bounded only above, c is real with only a lower
  // bound, d is binary and e is real with default bounds.
  SharedEnvironment env = make_env({{"a", Vtype::Real, range(Bound::unbounded(), Bound::unbounded())},
                                    {"b", Vtype::Integer, range(Bound::unbounded(), Bound::value(-3))},
                                    {"c", Vtype::Real, range(Bound::value(-1.5), std::nullopt)},
                                    {"d", Vtype::Binary},
                                    {"e", Vtype::Real}});
  (void)env.get_variable("d").expect().invert().expect();
  // b has no lower bound, so it is written free and then given its upper bound, just as w is in
  // CompleteExample. Neither b nor d appears in any expression, and the expected text ends after
  // the Bounds section with no Generals or Binaries section for them.
  const std::string text = render(model_of(env, Expression(env)));
  EXPECT_NE(text.find("Bounds\n a free\n b free\n b <= -3\n c >= -1.5\n e >= 0\n\nEnd"), std::string::npos)
      << text;
}

TEST(LpWriter, PackedTypeLists) {
  SharedEnvironment env = make_env({});
  Expression e(env);
  // Thirty binary names of five characters, b0000 to b0029, all used in the objective so that they
  // are listed.
  for (int i = 0; i < 30; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "b%04d", i);
    e.linear().add_term(env.add_variable(name, Vtype::Binary, std::nullopt).expect().id(), 1);
  }
  const std::string long_name(90, 'g');
  // A 90-character integer name is longer than a whole packed line, so its Generals line holds it
  // alone.
  e.linear().add_term(env.add_variable(long_name, Vtype::Integer, std::nullopt).expect().id(), 1);
  const std::string text = render(model_of(env, e));
  std::string line1, line2;
  for (int i = 0; i < 15; ++i) line1 += (i ? " " : "") + std::string("b00") + (i < 10 ? "0" : "") + std::to_string(i);
  for (int i = 15; i < 30; ++i) line2 += (i > 15 ? " " : "") + std::string("b00") + std::to_string(i);
  // 15 names of 5 characters plus 14 separating spaces make 89 characters.
  EXPECT_EQ(line1.size(), 89u);
  EXPECT_NE(text.find("Binaries\n " + line1 + "\n" + line2 + "\nGenerals\n " + long_name + "\nEnd"),
            std::string::npos)
      << text;
  // An empty name list packs into no lines at all.
  EXPECT_EQ(pack_names({}, 88), std::vector<std::string>{});
  // Names are added while the line is still within the width: "aa" is 2 ≤ 4, adding "bb" makes 5,
  // which is over 4, so that line closes and "cc" starts the next.
  EXPECT_EQ(pack_names({"aa", "bb", "cc"}, 4), (std::vector<std::string>{"aa bb", "cc"}));
}

struct RefusalCase {
  const char* what;
  std::function<Model()> make;
  std::string message;
};

class LpWriterRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(LpWriterRefusal, Refused) {
  auto text = render_model(GetParam().make());
  // ASSERT stops the test here, so error() is never read from a successful result.
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().message(), GetParam().message);
}

// One variable named var and a <= 1 constraint on it, stored under key with no name of its own, in
// a model called model_name. This lets the refusal cases put forbidden characters into each kind
// of name.
Model with_names(const std::string& var, const std::string& key, const std::string& model_name = "m") {
  SharedEnvironment env = make_env({{var}});
  Model m = model_of(env, Expression(env), Sense::Min, model_name);
  auto c = Constraint::make(expr(env, {{{var}, 1}}), Comparator::Le, std::nullopt, 1).expect();
  (void)m.constraints().add_constraint(std::move(c), key).expect();
  return m;
}

const RefusalCase kRefusals[] = {
    {"higher order", [] { return xyz({{{"x", "y", "z"}, 1}}); },
     "translation error: cannot create an LP file from a model with higher order terms"},
    {"unused spin",
     [] {
       // The spin variable is in no expression, and the model is still refused.
       SharedEnvironment env = make_env({{"s", Vtype::Spin}});
       return model_of(env, Expression(env));
     },
     "translation error: LP files cannot contain variables of type SPIN"},
    {"infinite coefficient", [] { return xyz({{{"x"}, kInf}}); },
     "translation error: LP files cannot contain non-finite coefficients, is inf"},
    {"nan in constraint", [] { return xyz({}, {{{{"x"}, std::nan("")}}}); },
     "translation error: LP files cannot contain non-finite coefficients, is NaN"},
    {"infinite offset", [] { return xyz({{{}, -kInf}}); },
     "translation error: LP files cannot contain non-finite coefficients, is -inf"},
    {"doubled quadratic overflows", [] { return xyz({{{"x", "y"}, 1e308}}); },
     "translation error: LP files cannot contain non-finite coefficients, is inf"},
    {"nan right-hand side", [] { return xyz({}, {{{{"x"}, 1}}}, Comparator::Le, std::nan("")); },
     "translation error: LP files cannot contain NaN right-hand sides or bounds"},
    {"nan bound",
     [] {
       // A NaN lower bound is refused with the same message as a NaN right-hand side.
       SharedEnvironment env = make_env({{"r", Vtype::Real, range(Bound::value(std::nan("")), std::nullopt)}});
       return model_of(env, Expression(env));
     },
     "translation error: LP files cannot contain NaN right-hand sides or bounds"},
    {"inverted binary used",
     [] {
       SharedEnvironment env = make_env({{"x", Vtype::Binary}});
       // Inverting x gives the name ~x, which the objective then uses. nx itself is not read
       // again.
       Variable nx = env.get_variable("x").expect().invert().expect();
       return model_of(env, expr(env, {{{"~x"}, 1}}));
     },
     "translation error: LP files cannot contain inverted binary variables in expressions: ~x"},
    {"parenthesis in variable name", [] { return with_names("x(1)", "c"); },
     "translation error: variable name 'x(1)' cannot be written in an LP expression: '(', ')' and ',' do not "
     "read back"},
    {"comma in variable name", [] { return with_names("x,1", "c"); },
     "translation error: variable name 'x,1' cannot be written in an LP expression: '(', ')' and ',' do not "
     "read back"},
    {"colon in key", [] { return with_names("x", "a:b"); },
     "translation error: constraint name 'a:b' cannot be written to an LP file: it holds one of '\\', ':', '<', "
     "'>', '=', a line break or trailing white space"},
    {"comparison in key", [] { return with_names("x", "a<=b"); },
     "translation error: constraint name 'a<=b' cannot be written to an LP file: it holds one of '\\', ':', "
     "'<', '>', '=', a line break or trailing white space"},
    {"backslash in key", [] { return with_names("x", "a\\b"); },
     "translation error: constraint name 'a\\b' cannot be written to an LP file: it holds one of '\\', ':', "
     "'<', '>', '=', a line break or trailing white space"},
    {"line break in key", [] { return with_names("x", "a\nb"); },
     "translation error: constraint name 'a\nb' cannot be written to an LP file: it holds one of '\\', ':', "
     "'<', '>', '=', a line break or trailing white space"},
    {"line break in model name", [] { return with_names("x", "c", "two\nlines"); },
     "translation error: model name 'two\nlines' cannot be written to an LP file: it holds a line break"},
};

INSTANTIATE_TEST_SUITE_P(Cases, LpWriterRefusal, ::testing::ValuesIn(kRefusals), [](const auto& info) {
  std::string n = info.param.what;
  for (char& ch : n) if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

TEST(LpWriter, UnusedInvertedPartnerAndNamesOutsideExpressionsWrite) {
  // x's inverted partner is never used, and v(1) is an unused integer, so its parentheses appear
  // only on a bound line.
  SharedEnvironment env = make_env({{"x", Vtype::Binary}, {"v(1)", Vtype::Integer}});
  (void)env.get_variable("x").expect().invert().expect();
  // The ':' that is refused in a constraint key is allowed in the model name, which is written
  // only in the two header comment lines.
  Model m = model_of(env, expr(env, {{{"x"}, 1}}), Sense::Min, "a:b");
  // v(1) gets a bound line but no Generals entry, while the used binary x is listed.
  EXPECT_EQ(render(m),
            "\\ Model a:b\n\\ Problem name: a:b\n\nMinimize\n 1 x\nSubject To\n\nBounds\n v(1) >= 0\n"
            "Binaries\n x\n\nEnd");
}

TEST(LpWriter, Files) {
  const TempDir temp;
  const std::filesystem::path& dir = temp.path;
  const std::string file = (dir / "m.lp").string();
  // Given a path, the text goes to the file and the result holds an empty optional.
  auto none = write_model(demo_model(), file);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
  EXPECT_EQ(translate::read_text_file(file).expect(), render(demo_model()));
  // Given no path, nothing is written and the result carries the text itself.
  auto text = write_model(demo_model(), std::nullopt);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(**text, render(demo_model()));

  // A refused model leaves an existing file as it was.
  auto refused = write_model(xyz({{{"x", "y", "z"}, 1}}), file);
  ASSERT_FALSE(refused.ok());
  // The file still holds the demo text, so the refusal left it untouched.
  EXPECT_EQ(translate::read_text_file(file).expect(), render(demo_model()));

  // The parent directory does not exist, and the OS error text and code come back inside the
  // message.
  auto missing = write_model(demo_model(), (dir / "none" / "m.lp").string());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "translation error: No such file or directory (os error 2)");
  // Writing to a path that names a directory fails with that OS error.
  auto directory = write_model(demo_model(), dir.string());
  ASSERT_FALSE(directory.ok());
  EXPECT_EQ(directory.error().message(), "translation error: Is a directory (os error 21)");
}

}  // namespace
}  // namespace ov::lp
