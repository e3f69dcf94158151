// Expression text: the worked examples, the sign clean-up of every group,
// coefficients of 1 and -1, powers inside higher-order terms, special
// values, white space inside names, and the error of a removed variable.
#include "io/expr/expression_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "io/text_util.h"

namespace ov {
namespace {

// Each test gets a new environment holding five binary variables, added in the order that the id
// constants below assume.
class ExpressionText : public ::testing::Test {
 protected:
  ExpressionText() : env_(SharedEnvironment::new_empty()) {
    for (const char* name : {"x", "y", "z", "n", "m"}) {
      (void)env_.add_variable(name, Vtype::Binary, std::nullopt).expect();
    }
  }

  Expression make() const { return Expression(env_); }

  // Renders through the result-returning entry point and unwraps it; failures are checked directly
  // in the removal test.
  static std::string text(const Expression& e) { return expr::render_expression(e).expect(); }

  // These ids hold only while the environment numbers variables from 0 in the order the
  // constructor adds them.
  static constexpr VarId x = 0, y = 1, z = 2, n = 3, m = 4;
  SharedEnvironment env_;
};

// Groups run from higher-order to quadratic, linear, then offset; a -1 becomes a bare leading
// minus, a 1 is dropped, and z·z prints as z^2.
TEST_F(ExpressionText, WorkedExample) {
  Expression e = make();
  e.set_offset(-3);
  e.linear().add_term(x, 1);
  e.linear().add_term(y, -2.5);
  e.quadratic_part().add_term(x, y, 4);
  e.quadratic_part().add_term(z, z, 1);
  const VarId xyz[] = {x, y, z};
  e.higher_order_part().add_term(xyz, -1);
  EXPECT_EQ(text(e), "-x y z + 4 x y + z^2 + x - 2.5 y - 3");
}

TEST_F(ExpressionText, SignsCoefficientsAndGroups) {
  struct Term {
    std::vector<VarId> ids;
    double bias;
  };
  struct Case {
    std::vector<Term> terms;
    double offset;
    const char* text;
  };
  // Each term goes to a part by its number of ids (one linear, two quadratic, more higher-order),
  // so {x,y} with 1 and {x} with -1 renders "x y - x": the quadratic group first, and the minus
  // joined with a blank.
  const Case cases[] = {
      {{}, 0, "0"},
      {{}, 3, "3"},
      {{}, -3, "-3"},
      {{}, 1.5, "1.5"},
      {{{{x, y}, 1}, {{x}, -1}}, 0, "x y - x"},
      {{{{x}, -1}, {{y}, 1}}, 0, "-x + y"},
      {{{{x}, 1}, {{y}, -1}}, 0, "x - y"},
      {{{{x, y}, 1}, {{x}, 1}}, 0, "x y + x"},
      {{{{x}, 1}}, 1, "x + 1"},
      {{{{x}, 1}, {{x, y}, 1}}, 1, "x y + x + 1"},
      {{{{x, y}, 1}, {{x}, -2}}, 0, "x y - 2 x"},
      {{{{n, n}, 1}}, 0, "n^2"},
      {{{{n, n, m}, 1}}, 0, "n^2 m"},
      {{{{n, n, n, m, m}, 2}}, 0, "2 n^3 m^2"},
      {{{{x}, 2}, {{y}, 0.5}}, -0.5, "2 x + 0.5 y - 0.5"},
      {{{{x, y, z}, 1}, {{x}, 1}}, 0, "x y z + x"},
  };
  for (const Case& c : cases) {
    Expression e = make();
    e.set_offset(c.offset);
    for (const Term& t : c.terms) {
      if (t.ids.size() == 1) {
        e.linear().add_term(t.ids[0], t.bias);
      } else if (t.ids.size() == 2) {
        e.quadratic_part().add_term(t.ids[0], t.ids[1], t.bias);
      } else {
        e.higher_order_part().add_term(t.ids, t.bias);
      }
    }
    EXPECT_EQ(text(e), c.text);
  }
}

// A NaN coefficient prints as "NaN"; infinite offsets print as "inf", and -inf after a term joins
// as " - inf".
TEST_F(ExpressionText, SpecialValues) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  Expression a = make();
  a.linear().add_term(x, nan);
  EXPECT_EQ(text(a), "NaN x");
  Expression b = make();
  b.set_offset(inf);
  EXPECT_EQ(text(b), "inf");
  b.linear().add_term(x, 1);
  EXPECT_EQ(text(b), "x + inf");
  Expression c = make();
  c.set_offset(-inf);
  c.linear().add_term(y, 1);
  EXPECT_EQ(text(c), "y - inf");
  Expression d = make();
  d.set_offset(nan);
  EXPECT_EQ(text(d), "NaN");
}

// Explicit zero terms, including a -0.0 linear bias, are skipped, so the text is "0" as for an
// empty expression.
TEST_F(ExpressionText, ZeroBiasTermsAreLeftOut) {
  Expression e = make();
  e.quadratic_part().entry(x, y) = 0.0;
  e.linear().append_sorted(z, -0.0);
  EXPECT_EQ(text(e), "0");
}

// Records are inserted unchecked here, so names may hold runs of tabs or U+3000; each run renders
// as one blank: "a\t\tb" becomes "a b".
TEST_F(ExpressionText, WhiteSpaceInNamesCollapses) {
  // Decoded environments do not apply the naming rule.
  SharedEnvironment env = SharedEnvironment::new_empty();
  {
    auto w = env.write();
    w->insert_record_unchecked(0, VariableRecord::make("a\t\tb", Vtype::Binary, std::nullopt).expect());
    w->insert_record_unchecked(1, VariableRecord::make("c\u3000 d", Vtype::Binary, std::nullopt).expect());
    w->reserve_ids(2);
  }
  Expression e(env);
  e.linear().add_term(0, 1);
  e.linear().add_term(1, -1);
  EXPECT_EQ(text(e), "a b - c d");
}

TEST_F(ExpressionText, RemovedVariableIsAnError) {
  Expression e = make();
  e.linear().add_term(y, 2);
  env_.remove_variable(Variable(env_, y));
  auto result = expr::render_expression(e);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind(), ErrorKind::VariableNotExisting);
  // The error's payload is the removed id as text, here "1" for y.
  EXPECT_EQ(result.error().payload(), "1");
  std::string out = "kept";
  // write_expression appends nothing on failure, so out keeps "kept".
  EXPECT_FALSE(expr::write_expression(out, e).ok());
  EXPECT_EQ(out, "kept");
}

}  // namespace
}  // namespace ov

namespace ov {
namespace {

// The four replacements done literally, one pass after the other.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  // Scans left to right for non-overlapping hits, resuming after each; " -" to " - " turns "a -b"
  // into "a - b".
  std::string out;
  std::size_t at = 0;
  for (std::size_t hit; (hit = text.find(from, at)) != std::string_view::npos; at = hit + from.size()) {
    out.append(text.substr(at, hit - at));
    out += to;
  }
  out.append(text.substr(at));
  return out;
}

// Every run of white space, as text::white_space_length measures it (several bytes for U+3000),
// becomes one blank, leading and trailing runs included, so " a\t\n b " gives " a b ". Other
// characters are copied whole by char_length.
std::string collapse(std::string_view text) {
  std::string out;
  bool run = false;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t ws = text::white_space_length(text, i);
    if (ws) {
      run = true;
      i += ws;
      continue;
    }
    if (run) out += ' ';
    run = false;
    std::size_t len = text::char_length(text, i);
    out.append(text.substr(i, len));
    i += len;
  }
  if (run) out += ' ';
  return out;
}

// Reference for sign_chain. Traced on "x y + -x": padding " -" gives "x y + - x", padding " +"
// gives "x y +  - x", collapsing gives "x y + - x", and folding "+ -" gives "x y - x".
std::string literal_chain(std::string_view text) {
  std::string t = replace_all(text, " -", " - ");
  t = replace_all(t, " +", " + ");
  t = collapse(t);
  return replace_all(t, "+ -", "-");
}

// 20000 random texts of up to 13 symbols, weighted toward blanks and signs and mixing in tab,
// newline and multibyte characters; the fixed seed makes runs repeatable, and the brackets in the
// failure message show blanks at the edges.
TEST(SignChain, MatchesTheFourPassesOnRandomTexts) {
  const std::string_view alphabet[] = {" ", " ", "+", "+", "-", "-", "a", "7", ".", "\t",
                                       "\n", "\u3000", "\u00e9", "\u2003", "^"};
  std::mt19937 rng(5);
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    int len = static_cast<int>(rng() % 14);
    for (int k = 0; k < len; ++k) text += alphabet[rng() % std::size(alphabet)];
    ASSERT_EQ(expr::detail::sign_chain(text), literal_chain(text)) << "[" << text << "]";
  }
  EXPECT_EQ(expr::detail::sign_chain("x y + -x"), "x y - x");
  EXPECT_EQ(expr::detail::sign_chain("-x y z + 4 x y +z^2 + x -2.5 y -3"),
            "-x y z + 4 x y + z^2 + x - 2.5 y - 3");
}

}  // namespace
}  // namespace ov
