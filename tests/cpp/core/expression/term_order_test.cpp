// Terms added in any id order, to parts long enough that out-of-order terms
// wait in a pending list, give exactly what inserting each term at once
// gives: the same entries, the same order and the same bits (sums of one id
// in arrival order, zero sums kept, 0.0 and -0.0 skipped, NaN and infinities
// carried), however reads, copies and other changes interleave. Which NaN a
// sum of two NaNs yields is the compiler's choice of operand order, so NaNs
// compare as one value.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include "core/expression/term/linear.h"
#include "core/expression/term/quadratic.h"

namespace ov {
namespace {

const double kBiases[] = {1.0,
                          -1.0,
                          2.5,
                          -2.5,
                          1e16,
                          -1e16,
                          0.0,
                          -0.0,
                          0.1,
                          -7.25,
                          3e-320,
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(),
                          std::bit_cast<double>(std::uint64_t{0x7ff8000000000123}),
                          std::bit_cast<double>(std::uint64_t{0xfff8000000000456})};

// The storage rules one term at a time, as plainly as they read: search,
// then add to the entry or insert it.
struct PlainLinear {
  std::vector<OneVarTerm> terms;
  double get(VarId id) const {
    for (const auto& t : terms) {
      if (t.idx == id) return t.bias;
    }
    return 0.0;
  }
  void add_term(VarId id, double b) {
    if (b == 0.0) return;
    auto it = std::lower_bound(terms.begin(), terms.end(), id,
                               [](const OneVarTerm& t, VarId i) { return t.idx < i; });
    if (it != terms.end() && it->idx == id) {
      it->bias += b;
    } else {
      terms.insert(it, {id, b});
    }
  }
};

struct PlainQuadratic {
  std::vector<std::tuple<VarId, VarId, double>> terms;  // (lo, hi, bias), ascending
  double& entry(VarId u, VarId v) {
    const auto key = std::make_tuple(std::min(u, v), std::max(u, v), 0.0);
    auto it = std::lower_bound(terms.begin(), terms.end(), key, [](const auto& a, const auto& b) {
      return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
    });
    if (it == terms.end() || std::get<0>(*it) != std::get<0>(key) || std::get<1>(*it) != std::get<1>(key)) {
      it = terms.insert(it, key);
    }
    return std::get<2>(*it);
  }
  void add_term(VarId u, VarId v, double b) {
    if (b != 0.0) entry(u, v) += b;
  }
  // Reads as the part's `get` does: the pair's bias, or 0.0.
  OneVarTerm get(VarId u, VarId v) const {
    for (const auto& [lo, hi, b] : terms) {
      if (lo == std::min(u, v) && hi == std::max(u, v)) return {hi, b};
    }
    return {0, 0.0};
  }
  std::size_t rows() const {
    std::size_t n = 0;
    for (std::size_t i = 0; i < terms.size(); ++i) n += i == 0 || std::get<0>(terms[i]) != std::get<0>(terms[i - 1]);
    return n;
  }
};

using Bits = std::vector<std::tuple<VarId, VarId, std::uint64_t>>;

std::uint64_t bits(double b) { return b != b ? 0x7ff8000000000000 : std::bit_cast<std::uint64_t>(b); }

Bits bits_of(const Linear& l) {
  Bits out;
  for (const auto& t : l.biases()) out.emplace_back(t.idx, 0, bits(t.bias));
  return out;
}
Bits bits_of(const PlainLinear& l) {
  Bits out;
  for (const auto& t : l.terms) out.emplace_back(t.idx, 0, bits(t.bias));
  return out;
}
Bits bits_of(const Quadratic& q) {
  Bits out;
  q.for_each([&](VarId u, VarId v, double b) { out.emplace_back(u, v, bits(b)); });
  return out;
}
Bits bits_of(const PlainQuadratic& q) {
  Bits out;
  for (const auto& [u, v, b] : q.terms) out.emplace_back(u, v, bits(b));
  return out;
}

enum class Order { Ascending, Descending, Shuffled, FewIds, OneRow, ManyIds };

struct Term {
  VarId u;
  VarId v;
  double bias;
};

// 1,500 terms over 300 ids (or 40 for FewIds), many ids repeated; OneRow puts
// every pair in row 0. ManyIds: 12,000 shuffled terms over 5,000 ids, so that
// a linear part's pending list grows long and its ids span two sort digits. Terms of one key keep their relative order in every
// order, so only the interleaving of keys changes. A linear part takes the
// smaller id of each pair as the term's id.
std::vector<Term> terms_in(Order order, std::uint32_t seed) {
  std::mt19937 rng(seed);
  const VarId ids = order == Order::FewIds ? 40 : order == Order::ManyIds ? 5000 : 300;
  const int count = order == Order::ManyIds ? 12000 : 1500;
  std::vector<Term> terms;
  for (int i = 0; i < count; ++i) {
    VarId u = order == Order::OneRow ? 0 : static_cast<VarId>(rng() % ids);
    VarId v = static_cast<VarId>(rng() % ids);
    terms.push_back({u, v, kBiases[rng() % std::size(kBiases)]});
  }
  auto key = [](const Term& t) { return std::make_pair(std::min(t.u, t.v), std::max(t.u, t.v)); };
  if (order == Order::Ascending) {
    std::stable_sort(terms.begin(), terms.end(), [&](const Term& a, const Term& b) { return key(a) < key(b); });
  } else if (order == Order::Descending || order == Order::OneRow) {
    std::stable_sort(terms.begin(), terms.end(), [&](const Term& a, const Term& b) { return key(b) < key(a); });
  }
  return terms;
}

struct OrderCase {
  Order order;
  std::size_t read_every;  // 0: read only at the end
};

// Adds every term to a part, to a copy of it taken halfway (terms pending)
// and to the plain form, reading the part every `read_every` terms (which
// folds what is pending at that moment); the three must end alike.
template <class Part, class Plain, class Add, class Read>
std::pair<Part, Plain> add_and_compare(const std::vector<Term>& terms, std::size_t read_every, Add add,
                                       Read read) {
  Part part;
  Plain plain;
  std::optional<Part> copy;
  std::mt19937 rng(11);
  for (std::size_t i = 0; i < terms.size(); ++i) {
    add(part, terms[i], i);
    add(plain, terms[i], i);
    if (copy) add(*copy, terms[i], i);
    if (i == terms.size() / 2) copy.emplace(part);
    if (read_every != 0 && i % read_every == 0) {
      const VarId u = static_cast<VarId>(rng() % 300), v = static_cast<VarId>(rng() % 300);
      EXPECT_EQ(bits(read(part, u, v)), bits(read(plain, u, v))) << u << "*" << v;
    }
  }
  EXPECT_EQ(bits_of(part), bits_of(plain));
  EXPECT_TRUE(copy && bits_of(*copy) == bits_of(plain));
  return {std::move(part), std::move(plain)};
}

class TermOrderTest : public testing::TestWithParam<OrderCase> {};

TEST_P(TermOrderTest, LinearMatchesInsertingEachTerm) {
  auto [l, plain] = add_and_compare<Linear, PlainLinear>(
      terms_in(GetParam().order, 7), GetParam().read_every,
      [](auto& part, const Term& t, std::size_t) { part.add_term(std::min(t.u, t.v), t.bias); },
      [](const auto& part, VarId id, VarId) { return part.get(id); });
  EXPECT_EQ(l.empty(), plain.terms.empty());
}

TEST_P(TermOrderTest, QuadraticMatchesInsertingEachTerm) {
  auto [q, plain] = add_and_compare<Quadratic, PlainQuadratic>(
      terms_in(GetParam().order, 5), GetParam().read_every,
      [](auto& part, const Term& t, std::size_t i) {
        // Now and then through the entry, which creates a missing pair with 0.0.
        if (i % 97 == 0) {
          part.entry(t.u, t.v) += t.bias;
        } else {
          part.add_term(t.u, t.v, t.bias);
        }
      },
      [](const auto& part, VarId u, VarId v) { return part.get(u, v).bias; });
  EXPECT_EQ(q.has_terms(), !plain.terms.empty());
  EXPECT_EQ(q.num_rows(), plain.rows());
}

INSTANTIATE_TEST_SUITE_P(Orders, TermOrderTest,
                         testing::Values(OrderCase{Order::Ascending, 0}, OrderCase{Order::Descending, 0},
                                         OrderCase{Order::Shuffled, 0}, OrderCase{Order::FewIds, 0},
                                         OrderCase{Order::OneRow, 0}, OrderCase{Order::Descending, 7},
                                         OrderCase{Order::Shuffled, 50}, OrderCase{Order::OneRow, 13}));

TEST(TermOrderTest, LinearLongPendingListsMatchInsertingEachTerm) {
  for (std::size_t read_every : {0u, 4999u}) {
    add_and_compare<Linear, PlainLinear>(
        terms_in(Order::ManyIds, 9), read_every,
        [](auto& part, const Term& t, std::size_t) { part.add_term(std::min(t.u, t.v), t.bias); },
        [](const auto& part, VarId id, VarId) { return part.get(id); });
  }
}

// Every change other than adding a term sees the pending terms as stored.
TEST(TermOrderTest, ChangesOfAPartWithPendingTerms) {
  auto build = [](Linear& l, PlainLinear& plain) {
    for (const Term& t : terms_in(Order::Shuffled, 3)) {
      l.add_term(t.u, t.bias);
      plain.add_term(t.u, t.bias);
    }
  };
  {
    Linear l;
    PlainLinear plain;
    build(l, plain);
    l.negate();
    l.multiply_biases(3.0);
    for (auto& t : plain.terms) t.bias = -t.bias * 3.0;
    EXPECT_EQ(bits_of(l), bits_of(plain));
  }
  {
    Linear l, other;
    PlainLinear plain, plain_other;
    build(l, plain);
    build(other, plain_other);
    l.add_all(other);
    for (const auto& t : plain_other.terms) plain.add_term(t.idx, t.bias);
    EXPECT_EQ(bits_of(l), bits_of(plain));
    for (VarId id : {299u, 5u, 1000u}) {
      l.add_term(id, 0.5);
      plain.add_term(id, 0.5);
    }
    for (auto& t : l.entries_to_rewrite()) t.bias *= 2.0;
    for (auto& t : plain.terms) t.bias *= 2.0;
    EXPECT_EQ(bits_of(l), bits_of(plain));
    l.add_term(3, 1.0);
    l.append_sorted(2000, 4.0);
    plain.add_term(3, 1.0);
    plain.add_term(2000, 4.0);
    EXPECT_EQ(bits_of(l), bits_of(plain));
    l.add_term(7, 1.0);
    l.clear();
    EXPECT_TRUE(l.empty());
    EXPECT_EQ(l.size(), 0u);
  }
  {
    Quadratic q, other;
    PlainQuadratic plain, plain_other;
    for (const Term& t : terms_in(Order::Shuffled, 4)) {
      q.add_term(t.u, t.v, t.bias);
      plain.add_term(t.u, t.v, t.bias);
    }
    // A few terms and many: the few go in one by one, the many by merge.
    for (std::size_t few : {3u, 1500u}) {
      Quadratic part;
      std::vector<Term> terms = terms_in(Order::Descending, static_cast<std::uint32_t>(few));
      terms.resize(few);
      for (const Term& t : terms) part.add_term(t.u, t.v, t.bias);
      q.add_all(part);
      part.for_each([&](VarId u, VarId v, double b) { plain.add_term(u, v, b); });
      EXPECT_EQ(bits_of(q), bits_of(plain));
    }
    q.add_term(250, 1, 2.0);
    q.negate();
    q.scale(0.5);
    plain.add_term(250, 1, 2.0);
    for (auto& t : plain.terms) std::get<2>(t) = -std::get<2>(t) * 0.5;
    EXPECT_EQ(bits_of(q), bits_of(plain));
    q.add_term(250, 2, 1.0);
    q.scale(-0.0);
    EXPECT_FALSE(q.has_terms());
    EXPECT_EQ(q.num_rows(), 0u);
  }
}

}  // namespace
}  // namespace ov
