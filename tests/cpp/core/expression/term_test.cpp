/*
 * Tests the term containers inside an expression: Linear keeps sorted (id, bias) entries,
 * Quadratic keeps rows under the smaller id of each pair, and HigherOrder keeps entries under
 * string keys built from sorted id multisets. Each merge test builds an expected container by
 * adding terms one at a time and compares it with what add_all gives, so add_all must agree with
 * add_term exactly, down to which zero entries remain. The key tests pin both round trips and the
 * exact internal-failure texts for malformed keys. The last test checks that a cloned Expression
 * shares its environment but not its terms.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <tuple>

#include "core/expression/expression.h"
#include "expression_fixture.h"

namespace ov {
namespace {

using testing_support::dump;
using testing_support::expect_internal_failure;

// A quiet NaN is not equal to 0.0, so it counts as a real addition and gets stored rather than
// skipped.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// add_term skips an addition only when the incoming bias compares equal to 0.0, which includes
// -0.0, so ids 9 and 7 never appear. An entry whose sum cancels stays: id 4 ends at 2.5 + -2.5 =
// 0.0. That leaves three entries, 1, 2 and 4, in id order.
TEST(LinearTest, AddTermKeepsIdsSortedAndSkipsOnlyZeroAdditions) {
  Linear l;
  l.add_term(4, 2.5);
  l.add_term(1, 1.0);
  l.add_term(9, 0.0);
  l.add_term(7, -0.0);
  l.add_term(4, -2.5);  // sums to zero: the entry stays
  l.add_term(2, kNaN);
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l.biases()[0], (OneVarTerm{1, 1.0}));
  EXPECT_EQ(l.biases()[1].idx, 2u);
  EXPECT_TRUE(std::isnan(l.biases()[1].bias));
  EXPECT_EQ(l.biases()[2], (OneVarTerm{4, 0.0}));
  // get reads 0.0 both for a stored zero (id 4) and for an absent id (5); only find tells the two
  // apart.
  EXPECT_EQ(l.get(4), 0.0);
  EXPECT_EQ(l.get(5), 0.0);
  EXPECT_EQ(l.find(5), nullptr);
}

// The merge of a whole part gives what adding its entries one by one gives.
TEST(LinearTest, AddAllMatchesTermByTermAddition) {
  // The left sides are empty, spaced out, a single entry, and a long run with gaps, so the merge
  // has to interleave new ids between existing ones.
  const std::vector<std::vector<OneVarTerm>> lefts = {
      {},
      {{0, 1}, {5, 2}, {9, 3}},
      {{3, 1}},
      {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {6, 6}, {8, 8}, {10, 10}, {12, 1}, {14, 2}}};
  // The right sides include a sum that cancels (id 0 against the left's +1), zero biases of both
  // signs, and ids past the left's last one.
  const std::vector<std::vector<OneVarTerm>> rights = {
      {},
      {{0, -1}, {4, 0.0}, {9, 1}, {11, 5}},
      {{20, 1}, {21, -0.0}},
      {{5, 1}},
      {{2, -2}},
      {{0, 1}, {1, -1}, {2, 0.0}, {3, 1}, {5, 2}, {6, 1}, {7, 1}, {8, -8}, {9, 1}, {10, 1}, {13, 1}, {30, 1}}};
  for (const auto& left : lefts) {
    for (const auto& right : rights) {
      Linear a, expected, right_part;
      for (auto t : left) {
        a.add_term(t.idx, t.bias);
        expected.add_term(t.idx, t.bias);
      }
      for (auto t : right) {
        expected.add_term(t.idx, t.bias);
        // A stored bias of 0.0 can only come from cancellation.
        right_part.add_term(t.idx, t.bias == 0.0 ? 1.0 : t.bias);
        // The cancelling -1.0 leaves a stored 0.0 entry in right_part, which expected never gets
        // because its add_term skipped the 0.0. add_all must therefore skip stored zeros too.
        if (t.bias == 0.0) right_part.add_term(t.idx, -1.0);
      }
      a.add_all(right_part);
      EXPECT_EQ(a.biases(), expected.biases());
    }
  }
}

// Merging a whole part row by row gives what adding its entries one by one
// gives, zero entries skipped and new entries starting from 0.0.
TEST(QuadraticTest, AddAllMatchesTermByTermAddition) {
  using Terms = std::vector<std::tuple<VarId, VarId, double>>;
  // The diagonal (4, 4) and rows added out of order (1, 9 before 1, 3) check row placement. The
  // 1e16 bias meets a later 1 and -1e16, so the sums only agree if add_all adds in the same order
  // as term-by-term addition.
  const Terms lefts[] = {{}, {{0, 1, 1}, {0, 5, 2}, {2, 3, 1e16}}, {{4, 4, 1}, {1, 9, 1}, {1, 3, 1}}};
  const Terms rights[] = {{},
                          {{0, 1, -1}, {0, 2, 0.5}, {0, 9, 1}, {2, 3, 1}, {2, 4, -1e16}},
                          {{1, 2, 1}, {1, 3, kNaN}, {1, 9, 2}, {1, 10, 3}, {7, 8, 1}},
                          {{5, 6, 1}}};
  for (const auto& left : lefts) {
    for (const auto& right : rights) {
      Quadratic a, expected, other;
      for (auto [u, v, b] : left) {
        a.add_term(u, v, b);
        expected.add_term(u, v, b);
      }
      for (auto [u, v, b] : right) {
        other.add_term(u, v, b);
        expected.add_term(u, v, b);
      }
      other.entry(0, 3);  // a zero entry: skipped
      a.add_all(other);
      // The debug text is compared rather than the biases, so a NaN sum (row 1, column 3) matches
      // itself, which a numeric comparison would not.
      ASSERT_EQ(a.num_rows(), expected.num_rows());
      std::string got, want;
      a.write_debug(got);
      expected.write_debug(want);
      EXPECT_EQ(got, want);
    }
  }
}

// (9, 3) and (3, 9) both land in row 3, column 9, giving 1.0 + 2.0 = 3.0. The 0.0 addition for (1,
// 2) creates no row, which leaves two rows.
TEST(QuadraticTest, EntriesLiveOnceUnderTheSmallerId) {
  Quadratic q;
  q.add_term(9, 3, 1.0);
  q.add_term(3, 9, 2.0);
  q.add_term(4, 4, 1.0);
  q.add_term(1, 2, 0.0);
  ASSERT_EQ(q.num_rows(), 2u);
  EXPECT_EQ(q.adj()[0].idx, 3u);
  EXPECT_EQ(q.adj()[0].neighborhood.terms, (ColumnTerms{{9, 3.0}}));
  EXPECT_EQ(q.adj()[1].idx, 4u);
  EXPECT_EQ(q.adj()[1].neighborhood.terms, (ColumnTerms{{4, 1.0}}));
  // get is symmetric: (9, 3) reads row 3. An absent pair reads 0.0.
  EXPECT_EQ(q.get(9, 3).bias, 3.0);
  EXPECT_EQ(q.get(1, 2).bias, 0.0);
  // entry(2, 1) creates a 0.0 entry in row 1, placed before row 3 so the rows stay sorted by idx.
  q.entry(2, 1);
  EXPECT_EQ(q.adj()[0].idx, 1u);
  EXPECT_EQ(q.adj()[0].neighborhood.terms, (ColumnTerms{{2, 0.0}}));
  // A missing term reads the one shared zero entry.
  EXPECT_EQ(&q.get(50, 60), &q.get(70, 80));
}

TEST(QuadraticTest, ScaleAndRowSums) {
  Quadratic q;
  q.add_term(0, 1, 1.5);
  q.add_term(0, 2, -1.5);
  q.add_term(1, 2, 1.0);
  // Row 0's biases, 1.5 and -1.5, sum to zero; row 1 holds only 1.0.
  EXPECT_TRUE(q.adj()[0].sums_to_zero());
  EXPECT_FALSE(q.adj()[1].sums_to_zero());
  // A row with no terms sums to zero. A NaN term does not.
  EXPECT_TRUE((TwoVarTerm{5, {}}).sums_to_zero());
  EXPECT_FALSE((TwoVarTerm{5, {{{6, kNaN}}}}).sums_to_zero());
  Quadratic doubled = q;
  doubled.scale(2.0);
  EXPECT_EQ(doubled.get(0, 1).bias, 3.0);
  EXPECT_EQ(doubled.get(1, 2).bias, 2.0);
  Quadratic nan = q;
  nan.scale(kNaN);
  EXPECT_TRUE(std::isnan(nan.get(0, 2).bias));
  // Scaling by -0.0 leaves no rows at all, not rows of zeros.
  q.scale(-0.0);
  EXPECT_EQ(q.num_rows(), 0u);
  EXPECT_FALSE(q.has_terms());
}

// make_key sorts ids numerically (9 before 10 before 100), keeps repeats and joins them with '-'.
// key_to_indices gives back the sorted ids. The empty key is not round-tripped, since parsing it
// fails (next test). The largest 32-bit id still fits.
TEST(HigherOrderKeyTest, KeysSortNumericallyAndKeepRepeats) {
  struct Case {
    std::vector<VarId> ids;
    std::string key;
  };
  const Case cases[] = {{{7, 2, 11}, "2-7-11"}, {{3, 1, 3}, "1-3-3"}, {{5}, "5"}, {{}, ""},
                        {{10, 9, 100}, "9-10-100"}, {{2, 5, 2}, "2-2-5"}, {{4294967295u, 0}, "0-4294967295"}};
  for (const auto& c : cases) {
    EXPECT_EQ(higher_order::make_key(c.ids), c.key);
    if (!c.ids.empty()) {
      auto sorted = c.ids;
      std::sort(sorted.begin(), sorted.end());
      EXPECT_EQ(higher_order::key_to_indices(c.key), sorted);
    }
  }
  // A leading '+' on a single number is accepted.
  EXPECT_EQ(higher_order::key_to_indices("+1-3"), (std::vector<VarId>{1, 3}));
}

// Each key aborts with an internal failure naming the integer parse error kind. "-1" reports Empty
// rather than a negative number, and "4294967296" is one past the largest id accepted above.
TEST(HigherOrderKeyTest, MalformedKeysAreInternalFailures) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "Empty"},         {"1--2", "Empty"},          {"1-", "Empty"},
      {"+", "InvalidDigit"}, {"1-x", "InvalidDigit"},    {"-1", "Empty"},
      {"1 ", "InvalidDigit"}, {"4294967296", "PosOverflow"}, {"++1", "InvalidDigit"}};
  for (const auto& [key, kind] : cases) {
    expect_internal_failure([&] { (void)higher_order::key_to_indices(key); },
                            std::string("unexpected error result: ParseIntError { kind: ") + kind + " }");
  }
}

// {5, 2, 2} and {2, 5, 2} are the same multiset, so they share the key "2-2-5" and sum to 2.0.
// Unlike Linear, a 0.0 addition still creates an entry, which is why size is 2.
TEST(HigherOrderTest, EntriesByMultisetOfIds) {
  HigherOrder h;
  h.add_term(std::vector<VarId>{5, 2, 2}, 1.0);
  h.add_term(std::vector<VarId>{2, 5, 2}, 1.0);
  h.add_term(std::vector<VarId>{8, 7, 6}, 0.0);
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(h.get_by_key("2-2-5"), 2.0);
  EXPECT_EQ(h.get(std::vector<VarId>{8, 6, 7}), 0.0);
  EXPECT_TRUE(h.entries().contains(std::string_view("6-7-8")));
  EXPECT_EQ(h.get(std::vector<VarId>{3, 1}), 0.0);
  h.add_term(std::vector<VarId>{1, 3}, 4.0);
  EXPECT_EQ(h.get(std::vector<VarId>{3, 1}), 4.0);

  HigherOrder d;
  d.add_term(std::vector<VarId>{1, 2, 3}, 1.0);
  d.add_term(std::vector<VarId>{4, 5, 6, 7}, 1.0);
  // max_degree is the largest id count among the entries. On an empty HigherOrder it fails
  // internally instead of returning a value.
  EXPECT_EQ(d.max_degree(), 4u);
  expect_internal_failure([] { (void)HigherOrder().max_degree(); }, "unexpected missing value");
  d.scale(0.0);
  EXPECT_TRUE(d.empty());
}

// The keys are added with descending first ids, so the dumps match only if the copy iterates in
// the same order as its source.
TEST(ExpressionStorageTest, CopiesAreIndependentAndIterateLikeTheirSource) {
  auto env = SharedEnvironment::new_empty();
  Expression e(env, 1.0);
  for (VarId i = 0; i < 20; ++i) {
    e.higher_order_part().add_term(std::vector<VarId>{static_cast<VarId>(19 - i), 30, 31}, i + 1.0);
  }
  e.linear().add_term(3, 1.0);
  Expression copy = expression::clone_expression(e);
  EXPECT_EQ(dump(copy), dump(e));
  EXPECT_EQ(copy.env().id(), e.env().id());
  // The environment has three owners: the local env, e and copy.
  EXPECT_EQ(env.use_count(), 3u);
  copy.linear().add_term(4, 1.0);
  copy.quadratic_part().add_term(1, 2, 1.0);
  // The copy's edits do not reach e: it has no "4:1" term and still no quadratic part.
  EXPECT_EQ(dump(e).find("4:1"), std::string::npos);
  EXPECT_FALSE(e.quadratic().has_value());
  expression::drop_expression(std::move(copy));
  // Dropping the copy releases its share of the environment.
  EXPECT_EQ(env.use_count(), 2u);
}

}  // namespace
}  // namespace ov
