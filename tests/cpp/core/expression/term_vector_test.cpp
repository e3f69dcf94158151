#include "core/expression/term/term_vector.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace ov {
namespace {

std::vector<OneVarTerm> terms_of(const TermVector& v) { return {v.begin(), v.end()}; }

// Sizes on both sides of the inline room: copies, moves and insertions keep
// the terms, a moved-from vector is empty and usable, and nothing is shared.
TEST(TermVectorTest, KeepsTermsThroughCopiesMovesAndInsertions) {
  for (VarId n : {0u, 1u, 2u, 3u, 9u}) {
    SCOPED_TRACE(n);
    TermVector v;
    std::vector<OneVarTerm> model;
    for (VarId i = 0; i < n; ++i) {
      v.push_back({2 * i + 1, 0.5 * i});
      model.push_back({2 * i + 1, 0.5 * i});
    }
    // At the front, in the middle and at the end.
    for (std::size_t at : {std::size_t{0}, model.size() / 2, model.size() + 2}) {
      const OneVarTerm t{100 + static_cast<VarId>(at), -1.0};
      EXPECT_EQ(*v.insert(v.begin() + at, t), t);
      model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), t);
    }
    ASSERT_EQ(terms_of(v), model);

    TermVector copy = v;
    copy.back().bias = 42.0;  // the source keeps its own terms
    EXPECT_EQ(terms_of(v), model);
    TermVector assigned;
    assigned.push_back({7, 7.0});
    assigned = v;
    EXPECT_EQ(assigned, v);

    TermVector moved = std::move(copy);
    EXPECT_EQ(moved.back().bias, 42.0);
    EXPECT_TRUE(copy.empty());
    copy.push_back({1, 1.0});
    copy.append(model.data(), model.data() + model.size());
    EXPECT_EQ(copy.size(), model.size() + 1);
    EXPECT_EQ(copy[1], model[0]);
    moved = std::move(copy);
    EXPECT_EQ(moved.size(), model.size() + 1);
    moved = std::move(assigned);
    EXPECT_EQ(terms_of(moved), model);
  }
}

}  // namespace
}  // namespace ov
