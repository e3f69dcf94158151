// The LP reader's products against the core's operators: random sums of
// products of numbers, powers of numbers, variables, squares and groups,
// read as an objective, and the same expression built with the core's
// operations in the reader's order (a product starts from its sign and is
// multiplied factor by factor; a group is the sum of its products). The two
// agree to the bit, infinities and NaN included, once the whole expression
// leaves out its entries of 0 as the reader does.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "translate/model/lp/lp.h"

namespace ov::lp {
namespace {

// Real a, b, c; integer g; binary p, q: the reader creates them in this order.
const char* const kNames[] = {"a", "b", "c", "g", "p", "q"};
const char* const kSections = "Bounds\n a free\n b free\n c free\nGenerals\n g\nBinaries\n p q\nEnd";

// Numbers as written; their values are what strtod reads. Some overflow,
// underflow or are 0, so that products reach inf, NaN and terms of 0.
const char* const kNumbers[] = {"1", "2", "0.1", "3.5", "7", "0.7", "0.3", "1e16", "1e308", "1e-300", "0", "1.1"};
const char* const kPowers[] = {"10 ^ 400", "2 ^ 3", "0.1 ^ 3", "1e-200 ^ 2", "3 ^ 0.5"};

struct Sum;
struct Factor {
  enum class Kind { Number, Power, Variable, Square, Group } kind;
  std::string text;  // a number's or a power's text, or a variable's name
  std::vector<Sum> group;  // one sum, for a group
};
struct Sum {
  std::vector<std::pair<bool, std::vector<Factor>>> products;  // (negative, factors)
};

class Draw {
 public:
  explicit Draw(unsigned seed) : rng_(seed) {}

  Sum sum(int depth, bool linear) {
    Sum s;
    const int n = pick(1, 4);
    for (int k = 0; k < n; ++k) s.products.emplace_back(pick(0, 1) == 1, product(depth, linear));
    return s;
  }

 private:
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  template <class T, std::size_t N>
  const T& one_of(const T (&items)[N]) {
    return items[static_cast<std::size_t>(pick(0, static_cast<int>(N) - 1))];
  }

  // Linear products hold numbers and at most one variable: plain text.
  std::vector<Factor> product(int depth, bool linear) {
    std::vector<Factor> out;
    const int n = pick(1, 4);
    bool has_var = false;
    for (int k = 0; k < n; ++k) {
      const int kind = pick(0, linear ? 1 : 4);
      if (kind == 0 || (linear && has_var)) {
        out.push_back({Factor::Kind::Number, one_of(kNumbers), {}});
      } else if (linear || kind == 1) {
        out.push_back({Factor::Kind::Variable, one_of(kNames), {}});
        has_var = true;
      } else if (kind == 2) {
        out.push_back({Factor::Kind::Power, one_of(kPowers), {}});
      } else if (kind == 3) {
        out.push_back({Factor::Kind::Square, one_of(kNames), {}});
      } else if (depth < 2) {
        out.push_back({Factor::Kind::Group, "", {sum(depth + 1, false)}});
      } else {
        out.push_back({Factor::Kind::Number, one_of(kNumbers), {}});
      }
    }
    return out;
  }

  std::mt19937 rng_;
};

std::string text_of(const Sum& s) {
  std::string out;
  for (const auto& [negative, factors] : s.products) {
    out += negative ? " - " : " + ";
    for (std::size_t k = 0; k < factors.size(); ++k) {
      if (k > 0) out += k % 2 == 0 ? " * " : " ";
      const Factor& f = factors[k];
      switch (f.kind) {
        case Factor::Kind::Number:
        case Factor::Kind::Power:
        case Factor::Kind::Variable: out += f.text; break;
        case Factor::Kind::Square: out += f.text + " ^ 2"; break;
        case Factor::Kind::Group: out += "(" + text_of(f.group[0]) + " )"; break;
      }
    }
  }
  return out;
}

double power_value(const std::string& text) {
  const std::size_t caret = text.find('^');
  return std::pow(std::strtod(text.c_str(), nullptr), std::strtod(text.c_str() + caret + 1, nullptr));
}

// The sum by the core's operations, in the reader's order.
Expression by_operators(const Sum& s, const SharedEnvironment& env) {
  Expression sum(env);
  for (const auto& [negative, factors] : s.products) {
    Expression p(env);
    p.set_offset(negative ? -1.0 : 1.0);
    for (const Factor& f : factors) {
      switch (f.kind) {
        case Factor::Kind::Number: p.mul_assign_scalar(std::strtod(f.text.c_str(), nullptr)); break;
        case Factor::Kind::Power: p.mul_assign_scalar(power_value(f.text)); break;
        case Factor::Kind::Variable: p.mul_assign_var(env.get_variable(f.text).expect()).expect(); break;
        case Factor::Kind::Square: p.mul_assign(env.get_variable(f.text).expect().pow(2).expect()).expect(); break;
        case Factor::Kind::Group: p.mul_assign(by_operators(f.group[0], env)).expect(); break;
      }
    }
    sum.add_assign(p).expect();
  }
  return sum;
}

// `e` without its entries of 0, and without the parts that leaves empty.
Expression without_zeros(const Expression& e) {
  Expression out(e.env());
  out.set_offset(e.offset());
  for (const OneVarTerm& t : e.linear().biases()) {
    if (!is_zero(t.bias)) out.linear().append_sorted(t.idx, t.bias);
  }
  if (e.quadratic()) {
    e.quadratic()->for_each([&](VarId u, VarId v, double b) {
      if (!is_zero(b)) out.quadratic_part().entry(u, v) = b;
    });
  }
  if (e.higher_order()) {
    HigherOrder kept = HigherOrder::with_capacity(e.higher_order()->size());
    for (const auto& h : e.higher_order()->entries()) {
      if (!is_zero(h.value)) kept.entries().push_unchecked(h.key, h.value);
    }
    if (!kept.empty()) out.higher_order() = std::move(kept);
  }
  return out;
}

void expect_operator_bits(const std::string& expression, const Sum& drawn) {
  auto m = read_model("Minimize\n obj:" + expression + "\n" + kSections);
  ASSERT_TRUE(m.ok()) << expression << ": " << m.error().message();
  const Expression want = without_zeros(by_operators(drawn, m->environment()));
  EXPECT_TRUE(Expression::identical(m->objective(), want))
      << expression << "\n read: " << m->objective().debug() << "\n want: " << want.debug();
}

TEST(LpProducts, ReadAsTheOperatorsMakeThem) {
  Draw draw(2024);
  for (int trial = 0; trial < 4000; ++trial) {
    // One in four is plain linear text, which the reader takes its fast way.
    const Sum s = draw.sum(0, trial % 4 == 0);
    expect_operator_bits(text_of(s), s);
    if (HasFailure()) return;
  }
}

TEST(LpProducts, LargeTermsCancelAsTheOperatorsCancelThem) {
  // (-1e16 a + 2 b) * (-7 c) * (0.1 c + 0.1 - 3.5 a) * (2 b - 0.7 c + 1e16 a)
  Sum s;
  const auto number = [](const char* t) { return Factor{Factor::Kind::Number, t, {}}; };
  const auto var = [](const char* t) { return Factor{Factor::Kind::Variable, t, {}}; };
  const auto group = [](Sum g) { return Factor{Factor::Kind::Group, "", {std::move(g)}}; };
  Sum g1{{{true, {number("1e16"), var("a")}}, {false, {number("2"), var("b")}}}};
  Sum g2{{{true, {number("7"), var("c")}}}};
  Sum g3{{{false, {number("0.1"), var("c")}}, {false, {number("0.1")}}, {true, {number("3.5"), var("a")}}}};
  Sum g4{{{false, {number("2"), var("b")}}, {true, {number("0.7"), var("c")}}, {false, {number("1e16"), var("a")}}}};
  s.products.emplace_back(false, std::vector<Factor>{group(g1), group(g2), group(g3), group(g4)});
  expect_operator_bits(text_of(s), s);
}

}  // namespace
}  // namespace ov::lp
