// The LP term scanner and evaluator: token tables, bracket halving, adjacent
// exponents, Unicode identifiers, the nesting cap, and the values of
// evaluated terms (type rules of squares, groups, signs), with exact texts.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/util/format.h"

#include "translate/model/lp/lp.h"
#include "translate/model/lp/tokens.h"
#include "translate_test_util.h"

namespace ov::lp {
namespace {

using namespace ov::testing_translate;
using K = Token::Kind;

// The tokens as text: numbers and names as written, "(" ")" for both kinds of opening and closing.
std::string show(const Tokens& tokens, const NameTable& names) {
  std::string out;
  for (const Token& t : tokens) {
    if (!out.empty()) out += ' ';
    switch (t.kind) {
      case K::Number: out += number_text(t.number); break;
      case K::Ident: out += names.name(t.name); break;
      case K::Plus: out += '+'; break;
      case K::Minus: out += '-'; break;
      case K::Times: out += '*'; break;
      case K::Caret: out += '^'; break;
      case K::LParen: out += '('; break;
      case K::RParen: out += ')'; break;
    }
  }
  return out;
}

TEST(LpTokenizer, Tokens) {
  struct Case {
    const char* text;
    const char* tokens;
  };
  const Case cases[] = {
      {"3 x + 2 y - 4", "3 x + 2 y - 4"},
      {"[ 2 x * y + 4 x ^ 2 ] / 2", "( 0.5 * ( 2 x * y + 4 x ^ 2 ) )"},
      {"[ x ]", "( x )"},
      {"[ x ]/2", "( 0.5 * ( x ) )"},
      {"[ x ]   /  2", "( 0.5 * ( x ) )"},
      {"[ x ] / 20", "( 0.5 * ( x ) ) 0"},
      {"[ x", "( x )"},
      {"[ a [ b ] c ]", "( a ( b ) ) c )"},
      {"( a ) ]", "( a ) )"},
      {"3. .5 2.25", "3 0.5 2.25"},
      // An exponent against the digits belongs to the number.
      {"2.5e-06 x", "0.0000025 x"},
      {"1e5 x", "100000 x"},
      {"1E+2", "100"},
      {"2e x", "2 e x"},
      {"2 e5", "2 e5"},
      {"x_1 \xC3\xA9t\xC3\xA9\xC2\xB2", "x_1 \xC3\xA9t\xC3\xA9\xC2\xB2"},
      {"", ""},
  };
  for (const Case& c : cases) {
    NameTable names;
    auto t = tokenize(c.text, names);
    ASSERT_TRUE(t.ok()) << c.text << ": " << t.error().message();
    EXPECT_EQ(show(*t, names), c.tokens) << c.text;
  }
  NameTable names;
  auto same = tokenize("x y x", names).expect();
  EXPECT_EQ(names.size(), 2u);
  EXPECT_EQ(same[0].name, same[2].name);
}

// Runs of new names longer than any look-ahead, repeats within and after
// them, and a block in between: indices follow first sight, and every
// identifier resolves to its own name.
TEST(LpTokenizer, NamesInOrderOfFirstSight) {
  std::string text;
  std::vector<std::string> first_seen;
  for (int i = 0; i < 40; ++i) {
    const std::string name = "x" + std::to_string(i);
    text += (i % 7 == 6 ? " + x0 + " : " + ") + name;
    first_seen.push_back(name);
  }
  text += " + [ y + x39 + z ] + x0 + w";
  for (const char* name : {"y", "z", "w"}) first_seen.emplace_back(name);
  NameTable names;
  const Tokens tokens = tokenize(text, names).expect();
  ASSERT_EQ(names.size(), first_seen.size());
  for (std::size_t i = 0; i < first_seen.size(); ++i) EXPECT_EQ(names.name(static_cast<std::uint32_t>(i)), first_seen[i]);
  std::string written = text.substr(1);
  for (auto [from, to] : {std::pair<std::string, std::string>{"[", "("}, {"]", ")"}}) {
    written.replace(written.find(from), 1, to);
  }
  EXPECT_EQ(show(tokens, names), written);
}

// Past many growths of its slots, with and without room reserved: each
// name keeps its index, and is found by it and by its text.
TEST(LpNameTable, GrowsAndFindsEveryName) {
  for (std::size_t reserved : {std::size_t{0}, std::size_t{100000}}) {
    NameTable names;
    names.reserve(reserved);
    std::vector<std::string> texts;
    for (int i = 0; i < 5000; ++i) texts.push_back(i % 5 == 0 ? std::string(1 + i / 500, 'a') + std::to_string(i) : "n" + std::to_string(i * 7));
    texts.emplace_back("");
    for (std::size_t i = 0; i < texts.size(); ++i) {
      ASSERT_EQ(names.intern(texts[i], i), i);
      ASSERT_EQ(names.intern(texts[i / 2], i), i / 2);  // a repeat takes no new index
    }
    ASSERT_EQ(names.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
      EXPECT_EQ(names.name(static_cast<std::uint32_t>(i)), texts[i]);
      EXPECT_EQ(names.find(texts[i]), std::optional<std::uint32_t>(static_cast<std::uint32_t>(i)));
    }
    EXPECT_FALSE(names.find("n1").has_value());
    EXPECT_FALSE(names.find("a").has_value());
  }
  EXPECT_FALSE(NameTable().find("x").has_value());
}

// Names of one length that differ in a single byte, wherever it lies, are
// told apart when one is the table's guess for the other.
TEST(LpNameTable, NamesDifferingInOneByte) {
  for (std::size_t length = 1; length <= 24; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      NameTable names;
      const std::string a(length, 'a');
      std::string b = a;
      b[at] = 'b';
      ASSERT_EQ(names.intern(a), 0u);
      ASSERT_EQ(names.intern(b), 1u) << length << " " << at;
      EXPECT_EQ(names.intern(a), 0u) << length << " " << at;
      EXPECT_EQ(names.intern(b), 1u) << length << " " << at;
    }
  }
}

TEST(LpTokenizer, Refusals) {
  struct Case {
    std::string text;
    std::string message;
  };
  const std::string deep_brackets = std::string(200, '[') + "x";
  const Case cases[] = {
      {"[ x ] / 3", "translation error: Unexpected character: /"},
      {"x\t+ y", "translation error: Unexpected character: \t"},
      {"_x", "translation error: Unexpected character: _"},
      {"x ~ y", "translation error: Unexpected character: ~"},
      // Names of other dialects are never split into a name and a number or a group.
      {"2 x.1 + y", "translation error: Unsupported variable name in LP expression: 'x.1'"},
      {"x[1] + y", "translation error: Unsupported variable name in LP expression: 'x[1]'"},
      {"3 x(1,2)", "translation error: Unsupported variable name in LP expression: 'x(1,2)'"},
      {"x. + y", "translation error: Unsupported variable name in LP expression: 'x.'"},
      {"1.2.3", "translation error: Invalid number: 1.2.3"},
      {". x", "translation error: Invalid number: ."},
      {deep_brackets, "translation error: LP expression nested deeper than 100 levels of parentheses or brackets"},
  };
  for (const Case& c : cases) {
    NameTable names;
    auto t = tokenize(c.text, names);
    ASSERT_FALSE(t.ok()) << c.text;
    EXPECT_EQ(t.error().message(), c.message);
  }
}

// The terms of a linear expression on ids that need not exist.
std::vector<std::pair<VarId, double>> linear_terms(const Expression& e) {
  std::vector<std::pair<VarId, double>> out;
  for (const OneVarTerm& t : e.linear().biases()) out.emplace_back(t.idx, t.bias);
  return out;
}

// The expression the tokens make, each name's variable id its index in the table.
Expression by_table_order(const Tokens& tokens, const NameTable& names, const SharedEnvironment& env) {
  std::vector<detail::VarRef> identity;
  for (std::uint32_t k = 0; k < names.size(); ++k) identity.push_back({k, Vtype::Real});
  return detail::evaluate_interned(tokens, env, identity).expect();
}

// Plain linear text, and text that is not.
const std::string kPlainTexts[] = {
    "3 x + 2 y - 4", "- - x", "x +", "+ 3", "", "2 x 3 * 4", "x * 2", "0 x + y + 0 z - 0", "y + x + 2 y - x",
    "2e + x", "2e5x + 1E+2 y", "123456789012345 x + 12345678901234567 y - 2x", "007.5 x", "3. .5 z", "1e400 x - 1e-400 y", "- 0 + x", "x + - y", "0 a + 0 b + 1 c",
    // Names longer than a block of sixteen bytes, ending inside and at its edge.
    "2 abcdefghijklmnop_q + x_ABCDEFGHIJKLMNOPQRSTUVWXYZ_0123456789*2 - abcdefghijklmnop+Zz9",
    "abcdefghijklmnopqrstuvwxyz012345",
};
const std::string kOtherTexts[] = {
    "x y", "2e x", "a + b c + d", "x ^ 2", "a + ( x )", "[ x ] / 2", "a + x.1 + y", "a + x(1)", "b + x[1]", "x\t+ y",
    "a + \xC3\xA9", "x\xC2\xB2", "1.2.3", "a + . x", "x ~ y",
    "a + abcdefghijklmnopqrstu.1", "abcdefghijklmnopqrstuvwxyz\xC3\xA9 + b", "b + abcdefghijklmnopqrstuvwxyz[1]",
};

// Plain linear text read straight from the text means what its tokens mean:
// the same terms and constant on the names' indices, the names in the same
// order, the same count of tokens. Other text is left to the tokens, and by
// then only names they intern first are interned.
TEST(LpReadLinear, AgreesWithTheTokens) {
  const SharedEnvironment env = SharedEnvironment::new_empty();
  for (const std::string& text : kPlainTexts) {
    NameTable by_tokens;
    const Tokens tokens = tokenize(text, by_tokens).expect();
    ASSERT_TRUE(detail::is_linear(tokens)) << text;
    const Expression want = by_table_order(tokens, by_tokens, env);

    NameTable names;
    detail::TermBuffers buffers(0);
    std::size_t count = 7;
    const std::optional<Expression> got = detail::read_linear(text, names, env, buffers, count);
    ASSERT_TRUE(got.has_value()) << text;
    EXPECT_EQ(linear_terms(*got), linear_terms(want)) << text;
    EXPECT_EQ(std::signbit(got->offset()), std::signbit(want.offset())) << text;
    EXPECT_EQ(got->offset(), want.offset()) << text;
    EXPECT_EQ(count, 7 + tokens.size()) << text;
    ASSERT_EQ(names.size(), by_tokens.size()) << text;
    for (std::uint32_t k = 0; k < names.size(); ++k) EXPECT_EQ(names.name(k), by_tokens.name(k)) << text;
  }
  for (const std::string& text : kOtherTexts) {
    NameTable by_tokens;
    (void)tokenize(text, by_tokens);
    NameTable names;
    detail::TermBuffers buffers(0);
    std::size_t count = 0;
    EXPECT_FALSE(detail::read_linear(text, names, env, buffers, count).has_value()) << text;
    EXPECT_EQ(count, 0u) << text;
    ASSERT_LE(names.size(), by_tokens.size()) << text;
    for (std::uint32_t k = 0; k < names.size(); ++k) EXPECT_EQ(names.name(k), by_tokens.name(k)) << text;
  }
  // Names past the look-ahead, repeated and with zero coefficients in
  // between, each keep their own term.
  std::string text;
  for (int i = 0; i < 50; ++i) text += (i % 3 == 0 ? " + 0 v" : " + 2 v") + std::to_string(i % 37);
  NameTable names;
  detail::TermBuffers buffers(0);
  std::size_t count = 0;
  const Expression got = detail::read_linear(text, names, env, buffers, count).value();
  NameTable by_tokens;
  const Tokens tokens = tokenize(text, by_tokens).expect();
  const Expression want = by_table_order(tokens, by_tokens, env);
  EXPECT_EQ(linear_terms(got), linear_terms(want));
  EXPECT_EQ(names.size(), 37u);
  // A new name whose term is dropped, then a known one: the known one keeps its term.
  ASSERT_TRUE(detail::read_linear("0 b + 2 a", names, env, buffers, count).has_value());
  const Expression known = detail::read_linear("0 b2 + 2 a", names, env, buffers, count).value();
  EXPECT_EQ(linear_terms(known), (std::vector<std::pair<VarId, double>>{{38, 2.0}}));

  // A row over names known from an earlier row, past the look-ahead, whose
  // first name misses the guesses, with new names among them: the same
  // terms and the same names in the same order as tokenizing gives.
  std::string first;
  std::string second = "2 w";
  for (int i = 0; i < 100; ++i) first += " + 0 u" + std::to_string(i);
  for (int i = 40; i < 100; ++i) second += (i == 70 ? " + 3 x + 1 u" : " + 1 u") + std::to_string(i);
  second += " + 4 u3 + 5 y";
  NameTable rows;
  NameTable rows_by_tokens;
  Tokens row_tokens = tokenize(first, rows_by_tokens).expect();
  ASSERT_TRUE(detail::read_linear(first, rows, env, buffers, count).has_value());
  const Expression second_got = detail::read_linear(second, rows, env, buffers, count).value();
  row_tokens = tokenize(second, rows_by_tokens).expect();
  EXPECT_EQ(linear_terms(second_got), linear_terms(by_table_order(row_tokens, rows_by_tokens, env)));
  ASSERT_EQ(rows.size(), rows_by_tokens.size());
  for (std::uint32_t k = 0; k < rows.size(); ++k) EXPECT_EQ(rows.name(k), rows_by_tokens.name(k));
}

// Numbers as strtod reads them, sign and all; whole text only.
TEST(LpParseNumber, Values) {
  for (const char* text : {"0", "-0", "+0", "007", "12", "-12", "+12", "999999999999999", "9999999999999999",
                           "123456789012345678901234567890", "1.5", "-.5", "3.", "1e3", "2.5E-06", "1e400", "-1e-400",
                           "inf", "-Infinity"}) {
    const std::optional<double> got = parse_number(text);
    ASSERT_TRUE(got.has_value()) << text;
    const double want = std::strtod(text, nullptr);
    EXPECT_EQ(*got, want) << text;
    EXPECT_EQ(std::signbit(*got), std::signbit(want)) << text;
  }
  for (const char* text : {"", "-", "+-1", "--1", "12a", "1 2", " 1", "1e", "0x10", "1,5"}) {
    EXPECT_FALSE(parse_number(text).has_value()) << text;
  }
  EXPECT_TRUE(std::isnan(*parse_number("nan")));
}

class LpEvaluate : public ::testing::Test {
 protected:
  SharedEnvironment env = make_env({{"a"}, {"b"}, {"c"}, {"d"}, {"x"}, {"y"}, {"e5"},
                                    {"p", Vtype::Binary}, {"s", Vtype::Spin}});

  Result<Expression> eval(const std::string& text) {
    NameTable names;
    OV_TRY(Tokens t, tokenize(text, names));
    return evaluate_term(t, names, env);
  }
  void expect(const std::string& text, const Expression& want) {
    auto got = eval(text);
    ASSERT_TRUE(got.ok()) << text << ": " << got.error().message();
    EXPECT_TRUE(Expression::equal_contents(*got, want) && Expression::equal_contents(want, *got))
        << text << ": " << got->debug();
    EXPECT_EQ(got->offset(), want.offset()) << text;
  }
};

// Texts and the terms they evaluate to, on the variables of `LpEvaluate`
// (p binary, s spin, the others real).
struct ValueCase {
  const char* text;
  std::vector<T> terms;
};
const ValueCase kValueCases[] = {
    {"3 x + 2 y - 4", {{{"x"}, 3}, {{"y"}, 2}, {{}, -4}}},
    {"x y", {{{"x", "y"}, 1}}},
    {"x * y", {{{"x", "y"}, 1}}},
    {"2 ^ 3 x", {{{"x"}, 8}}},
    {"p ^ 2", {{{"p"}, 1}}},
    {"x ^ 2", {{{"x", "x"}, 1}}},
    {"s ^ 2 + s s", {{{}, 2}}},
    {"[ x * y ] / 2", {{{"x", "y"}, 0.5}}},
    {"[ 2 x * y + 4 x ^ 2 ] / 2", {{{"x", "y"}, 1}, {{"x", "x"}, 2}}},
    {"[ 2 p * x + 4 p ^ 2 ] / 2", {{{"p", "x"}, 1}, {{"p"}, 2}}},
    {"1 e5 x", {{{"e5", "x"}, 1}}},
    {"2.5e-06 x", {{{"x"}, 2.5e-06}}},
    {"- - x", {{{"x"}, -1}}},
    {"x +", {{{"x"}, 1}}},
    {"+ 3", {{{}, 3}}},
    {"", {}},
    {"( a + b ) c", {{{"a", "c"}, 1}, {{"b", "c"}, 1}}},
    // Groups nest as written.
    {"( ( a + b ) + c ) d", {{{"a", "d"}, 1}, {{"b", "d"}, 1}, {{"c", "d"}, 1}}},
    {"( a + ( b ) ) c", {{{"a", "c"}, 1}, {{"b", "c"}, 1}}},
    {"( a - ( b - c ) x ) ( d + 1 )",
     {{{"a", "d"}, 1}, {{"a"}, 1}, {{"b", "x", "d"}, -1}, {{"b", "x"}, -1}, {{"c", "x", "d"}, 1}, {{"c", "x"}, 1}}},
    // An opening without its closing runs to the end of its group; a closing without its opening is skipped.
    {"( a + ( b ) c", {{{"a"}, 1}, {{"b", "c"}, 1}}},
    {"( a ) ) b", {{{"a", "b"}, 1}}},
    {"a b c", {{{"a", "b", "c"}, 1}}},
    // One variable twice in a row of two terms, and ids out of order and
    // repeated: summed in their order of arrival.
    {"x + x", {{{"x"}, 2}}},
    {"2 y + 3 y", {{{"y"}, 5}}},
    {"y + x + 2 y - 3 x", {{{"y"}, 3}, {{"x"}, -2}}},
    // A sum that comes to 0 is not stored, wherever it cancels.
    {"y + x + 2 y - x", {{{"y"}, 3}}},
    {"2 x - 2 x + y", {{{"y"}, 1}}},
    {"1e308 x - 1e308 x + y", {{{"y"}, 1}}},
    {"1e16 x + x - 1e16 x + y", {{{"y"}, 1}}},
    {"x y - 2 y x + x y + a", {{{"a"}, 1}}},
    {"a b c - c b a + x", {{{"x"}, 1}}},
    {"( x - x ) y + a", {{{"a"}, 1}}},
    // Numbers after a group multiply each term in turn: 0.1 * 3 * 0.1 is not 0.1 * (3 * 0.1).
    {"( a + 0.1 b - c + 1 ) 3 0.1 7",
     {{{"a"}, 3 * 0.1 * 7}, {{"b"}, 0.1 * 3 * 0.1 * 7}, {{"c"}, -1.0 * 3 * 0.1 * 7}, {{}, 3 * 0.1 * 7}}},
    {"( a b + 0.1 a c - x y + a b d ) 3 0.1",
     {{{"a", "b"}, 3 * 0.1}, {{"a", "c"}, 0.1 * 3 * 0.1}, {{"x", "y"}, -1.0 * 3 * 0.1}, {{"a", "b", "d"}, 3 * 0.1}}},
    {"( a + 2 b ) 2 0 3 + x", {{{"x"}, 1}}},
    {"( a + b ) 1 1 1", {{{"a"}, 1}, {{"b"}, 1}}},
};

TEST_F(LpEvaluate, Values) {
  for (const ValueCase& c : kValueCases) {
    Expression want(env);
    for (const T& t : c.terms) want.add_assign(expr(env, {t})).expect();
    expect(c.text, want);
  }
  EXPECT_NE(0.1 * 3 * 0.1 * 7, 0.1 * (3 * 0.1 * 7));  // the case above tells the two apart
}

TEST_F(LpEvaluate, Refusals) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"x ^ 3", "translation error: LP files do not support powering a variable with a power != 2.0, is '3'"},
      {"x ^ 2.5", "translation error: LP files do not support powering a variable with a power != 2.0, is '2.5'"},
      {"x ^ y", "translation error: expected a number after the caret (^) symbol"},
      {"x ^", "translation error: expected a number after the caret (^) symbol"},
      {"2 ^", "translation error: expected a number after the caret (^) symbol"},
      {"zz", "variable does not exist: zz"},
      {std::string(150, '(') + "x",
       "translation error: LP expression nested deeper than 100 levels of parentheses or brackets"},
  };
  for (const Case& c : cases) {
    auto e = eval(c.text);
    ASSERT_FALSE(e.ok()) << c.text;
    EXPECT_EQ(e.error().message(), c.message);
  }
  // Products of groups multiply out within a budget tied to the text's size.
  std::string groups;
  for (int g = 0; g < 14; ++g) groups += "( a + b + c + d + x + y + e5 + p + s + 1 ) ";
  auto big = eval(groups);
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error().message(),
            "translation error: LP expression too large to multiply out: its products exceed 4194304 terms, or 64 "
            "per token of the text");
  EXPECT_TRUE(eval("( a + b + c + d ) ( x + y + e5 + p ) ( a + b + c + d )").ok());
  // Deep nesting is refused without recursing through the whole text.
  EXPECT_FALSE(eval(std::string(1000000, '(') + "x").ok());
  NameTable names;
  EXPECT_FALSE(tokenize(std::string(1000000, '['), names).ok());
}

// The stored terms alike to the bit, zero biases and all, on two models'
// environments of the same names (so of the same ids).
bool stored_alike(const Expression& a, const Expression& b) {
  Expression moved = b;
  moved.replace_env(a.env());
  return Expression::identical(a, moved);
}

bool stores_zero(const Expression& e) {
  bool zero = false;
  for (const OneVarTerm& t : e.linear().biases()) zero |= is_zero(t.bias);
  if (e.quadratic()) e.quadratic()->for_each([&](VarId, VarId, double b) { zero |= is_zero(b); });
  if (e.higher_order()) {
    for (const auto& h : e.higher_order()->entries()) zero |= is_zero(h.value);
  }
  return zero;
}

std::vector<std::string> variable_names(const Model& m) {
  std::vector<std::string> out;
  for (const Variable& v : m.variables()) out.push_back(v.name().expect());
  return out;
}

// Every expression of these tests, read by the reader as an objective and
// as constraints, once as written (plain linear text takes the fast way)
// and once as one group (which only the evaluator reads): the same model,
// stored to the bit, with the same variables, and no bias of 0 stored; or
// the same refusal.
TEST(LpReader, AnExpressionReadsAlikeAsOneGroup) {
  std::vector<std::string> texts(std::begin(kPlainTexts), std::end(kPlainTexts));
  texts.insert(texts.end(), std::begin(kOtherTexts), std::end(kOtherTexts));
  for (const ValueCase& c : kValueCases) texts.emplace_back(c.text);
  for (const char* text : {"2 x + 3 y", "[ 3 x * y ] + x", "[ x ^ 2 - 0.5 y * x ] / 2", "x + 2", "b + a - b"}) {
    texts.emplace_back(text);
  }
  const auto lp_text = [](const std::string& e) {
    return "Minimize\n obj: " + e + "\nSubject To\n c: " + e + " >= 1\n d: " + e + " <= 2\nBinaries\n p\nEnd";
  };
  for (const std::string& text : texts) {
    auto plain = read_model(lp_text(text));
    auto grouped = read_model(lp_text("( " + text + " )"));
    ASSERT_EQ(plain.ok(), grouped.ok()) << text;
    if (!plain.ok()) {
      EXPECT_EQ(plain.error().message(), grouped.error().message()) << text;
      continue;
    }
    EXPECT_TRUE(stored_alike(plain->objective(), grouped->objective()))
        << text << ": " << plain->objective().debug() << " / " << grouped->objective().debug();
    EXPECT_FALSE(stores_zero(plain->objective())) << text << ": " << plain->objective().debug();
    ASSERT_EQ(plain->constraints().size(), grouped->constraints().size()) << text;
    for (std::size_t i = 0; i < plain->constraints().size(); ++i) {
      const Constraint& a = plain->constraints().at_index(i).value;
      const Constraint& b = grouped->constraints().at_index(i).value;
      EXPECT_TRUE(stored_alike(a.lhs(), b.lhs())) << text << ": " << a.lhs().debug() << " / " << b.lhs().debug();
      EXPECT_FALSE(stores_zero(a.lhs())) << text << ": " << a.lhs().debug();
      EXPECT_EQ(std::bit_cast<std::uint64_t>(a.rhs()), std::bit_cast<std::uint64_t>(b.rhs())) << text;
    }
    EXPECT_EQ(variable_names(*plain), variable_names(*grouped)) << text;
  }
  // The objectives hold what the evaluator gives (LP text has no spin variables).
  for (const ValueCase& c : kValueCases) {
    if (std::string_view(c.text).find('s') != std::string_view::npos) continue;
    auto m = read_model(lp_text(c.text));
    ASSERT_TRUE(m.ok()) << c.text;
    Expression want(m->environment());
    for (const T& t : c.terms) want.add_assign(expr(m->environment(), {t})).expect();
    EXPECT_TRUE(Expression::equal_contents(m->objective(), want) && Expression::equal_contents(want, m->objective()) &&
                m->objective().offset() == want.offset())
        << c.text << ": " << m->objective().debug();
  }
}

}  // namespace
}  // namespace ov::lp
