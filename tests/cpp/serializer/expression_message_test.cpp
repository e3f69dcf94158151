/*
 * Checks how expressions map to the nested expression message and back: exact bytes from
 * encode_nested, round trips through decode_v0, how the v0 reader treats hand-built messages with
 * odd row orders, zero entries, repeated terms and overlong lengths, the layout-1 reader and its
 * version dispatch, and the full blob path through the envelope. Most tests use a fixture
 * environment in which, as the expected dumps show, x, z and y hold ids 0, 1 and 2. Results are
 * compared as dump strings of offset, linear, quadratic and higher-order parts, where '-' marks an
 * absent part and a bare letter marks a present but empty one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "../core/expression/expression_fixture.h"
#include "serializer/envelope.h"
#include "serializer/versionize.h"
#include "serializer/versions/v0/expression.h"
#include "serializer/versions/v1/expression.h"
#include "serializer_test_util.h"

namespace ov {
namespace {

using serializer_test::bytes;
using serializer_test::f64_bytes;
using serializer_test::hex;
using testing_support::add_var;
using testing_support::dump;

// Encodes into the nested message bytes and reads them back with the v0 reader against the
// expression's own environment; value() unwraps the result, so callers expect decoding to succeed.
Expression round_trip(const Expression& e) {
  return SerExpression::decode_v0(SerExpression::encode_nested(e), e.env()).value();
}

class ExpressionMessage : public ::testing::Test {
 protected:
  // Fields are initialised in declaration order, so x, z and y are added in that order and take
  // consecutive ids; every expected dump in the fixture tests depends on that order.
  SharedEnvironment env = SharedEnvironment::new_empty();
  Variable x = add_var(env, "x");
  Variable z = add_var(env, "z");
  Variable y = add_var(env, "y");
};

TEST_F(ExpressionMessage, ExactLayouts) {
  // An expression with no offset and no terms writes no bytes at all, while an offset alone writes
  // one tag byte followed by its eight-byte double.
  EXPECT_EQ(SerExpression::encode_nested(Expression(env)), "");
  EXPECT_EQ(hex(SerExpression::encode_nested(Expression(env, 2.5))), hex(bytes({0x19}) + f64_bytes(2.5)));
  // lin is 1.5 + x + 3y; the three doubles expected at the end are 1, 0 and 3, one per id in
  // order, so the v0 linear list is dense and keeps z's zero between x and y.
  Expression lin = x.add_scalar(1.5).value().add(y.mul_scalar(3).value()).value();
  EXPECT_EQ(hex(SerExpression::encode_nested(lin)),
            hex(bytes({0x08, 0x02, 0x12, 0x03, 0x01, 0x00, 0x01, 0x19}) + f64_bytes(1.5) + bytes({0x22, 0x18}) +
                f64_bytes(1.0) + f64_bytes(0.0) + f64_bytes(3.0)));
  // A single quadratic entry x·z with bias 2, which is written as one row.
  Expression quad = x.mul_var(z).value().mul_scalar(2.0);
  EXPECT_EQ(hex(SerExpression::encode_nested(quad)),
            hex(bytes({0x08, 0x02, 0x12, 0x02, 0x01, 0x01, 0x28, 0x01, 0x32, 0x01, 0x00, 0x3A, 0x01, 0x01, 0x42,
                       0x08}) +
                f64_bytes(2.0) + bytes({0x4A, 0x01, 0x01})));
}

TEST_F(ExpressionMessage, EmptyPayloadDecodesToZero) {
  // A message with no fields decodes to the zero expression, with no parts present, bound to the
  // environment passed in.
  Expression e = SerExpression::decode_v0("", env).value();
  EXPECT_EQ(dump(e), "c=0 | L | - | -");
  EXPECT_TRUE(e.env().same(env));
}

TEST_F(ExpressionMessage, RoundTrips) {
  // Quadratic rows whose biases cancel keep their entries.
  Expression cancel = x.mul_var(z).value().mul_scalar(1.5).sub(x.mul_var(y).value().mul_scalar(1.5)).value();
  EXPECT_EQ(dump(round_trip(cancel)), "c=0 | L | Q 0*1:1.5 0*2:-1.5 | -");
  // Linear terms on inverted binaries come back.
  Variable nx = x.invert().value();
  Expression inv = nx.mul_scalar(3).value().add_var(y).value();
  EXPECT_EQ(dump(round_trip(inv)), dump(inv));
  // Higher-order terms, a NaN offset.
  Expression cubic = x.mul_var(y).value().mul_var(z).value().add_scalar(std::nan(""));
  Expression back = round_trip(cubic);
  EXPECT_EQ(dump(back), dump(cubic));
  // NaN never compares equal to itself, so the offset is checked with isnan in addition to the
  // dump text.
  EXPECT_TRUE(std::isnan(back.offset()));
}

TEST_F(ExpressionMessage, ZeroEntriesAndEmptyParts) {
  // The offset -0.0 dumps as c=0, the same as a plain zero.
  Expression e(env, -0.0);
  e.linear().append_sorted(0, 0.0);
  e.quadratic_part().entry(0, 1) = 0.0;
  e.higher_order_part().entry(std::vector<VarId>{0, 1, 2}) = 0.0;
  // Zero linear and quadratic entries do not come back (the quadratic part
  // stays present); a zero higher-order term does.
  EXPECT_EQ(dump(round_trip(e)), "c=0 | L | Q | H 0-1-2:0");
  // Parts that exist but hold no entries add nothing to the encoding, so this expression writes
  // the same empty string as Expression(env).
  Expression parts(env);
  parts.quadratic_part();
  parts.higher_order_part();
  EXPECT_EQ(SerExpression::encode_nested(parts), "");
}

TEST_F(ExpressionMessage, ReaderCases) {
  struct Case {
    const char* what;
    SerExpression m;
    const char* dump;
  };
  // Only the sizes are set; the expected "Q | H" shows the reader makes both parts present even
  // though no rows or terms follow.
  SerExpression present;
  present.quad_size = 3;
  present.ho_size = 2;
  // The pair 0,1 is given twice, as row 1 column 0 with 1.0 and as row 0 column 1 with 2.0; the
  // expected 0*1:3 shows both rows are read despite quad_size 1 and are summed, with the unused
  // length 7 ignored. The higher-order list holds 0,1,2 in two orders, summed to 1.5, and its
  // trailing id 9 is never reached.
  SerExpression twice;
  twice.quad_size = 1;
  twice.quad_neighborhood_indices = {1, 0};
  twice.quad_neighborhoods_len = {1, 1, 7};
  twice.quad_neighborhoods = {0, 1};
  twice.quad_neighborhoods_values = {1.0, 2.0};
  twice.ho_size = 2;
  twice.ho_lens = {3, 3};
  twice.ho_indices = {2, 0, 1, 1, 2, 0, 9};
  twice.ho_values = {1.0, 0.5};
  // active reaches only id 0, so the expected dump keeps 4 there and drops the 5 given for id 1.
  SerExpression short_active;
  short_active.active = {1};
  short_active.linear = {4.0, 5.0};
  // Id 7 lies past the three fixture variables, yet the expected dump keeps its term.
  SerExpression unknown_ids;
  unknown_ids.active = {0, 0, 0, 0, 0, 0, 0, 1};
  unknown_ids.linear = {0, 0, 0, 0, 0, 0, 0, 1.0};
  for (const Case& c : {Case{"present", present, "c=0 | L | Q | H"}, Case{"twice", twice, "c=0 | L | Q 0*1:3 | H 0-1-2:1.5"},
                        Case{"short_active", short_active, "c=0 | L 0:4 | - | -"},
                        Case{"unknown_ids", unknown_ids, "c=0 | L 7:1 | - | -"}}) {
    // Each hand-built message goes through encode_to_vec and then decode_v0; << c.what names the
    // failing case.
    EXPECT_EQ(dump(SerExpression::decode_v0(c.m.encode_to_vec(), env).value()), c.dump) << c.what;
  }
}

// The reader takes a row as it is only when its columns ascend strictly from
// the row id above every stored row; rows of any other order are merged or
// added term by term, and zero entries are skipped wherever they lie.
TEST_F(ExpressionMessage, RowOrders) {
  struct Row {
    VarId idx;
    std::vector<VarId> cols;
    std::vector<double> values;
  };
  struct Case {
    const char* what;
    std::vector<Row> rows;
    const char* dump;
  };
  // In "row below a stored row", row 3 is stored first, so row 1 is added term by term and its
  // repeated column 3 sums 3 + 4 to 7. In "column below the row", column 0 of row 2 is stored as
  // 0*2.
  const Case cases[] = {
      {"ascending", {{0, {0, 1, 3}, {1, 2, 3}}}, "c=0 | L | Q 0*0:1 0*1:2 0*3:3 | -"},
      {"repeated column", {{0, {1, 1, 2}, {1, 2, 4}}}, "c=0 | L | Q 0*1:3 0*2:4 | -"},
      {"descending", {{0, {3, 2, 1}, {1, 2, 3}}}, "c=0 | L | Q 0*1:3 0*2:2 0*3:1 | -"},
      {"column below the row", {{2, {0, 3}, {1, 2}}}, "c=0 | L | Q 0*2:1 2*3:2 | -"},
      {"zero entries", {{0, {1, 2, 3}, {0.0, 2, -0.0}}, {1, {2}, {0.0}}}, "c=0 | L | Q 0*2:2 | -"},
      {"zero entry out of order", {{0, {2, 1, 3}, {1, 0.0, 3}}}, "c=0 | L | Q 0*2:1 0*3:3 | -"},
      {"row below a stored row", {{3, {4}, {1}}, {1, {2, 3, 3}, {2, 3, 4}}}, "c=0 | L | Q 1*2:2 1*3:7 3*4:1 | -"},
      {"row stored twice", {{1, {2}, {1}}, {1, {2, 3}, {2, 3}}}, "c=0 | L | Q 1*2:3 1*3:3 | -"},
  };
  for (const Case& c : cases) {
    SerExpression m;
    // The parallel lists get one index and one length per row, plus the columns and values of all
    // rows concatenated in the same order.
    m.quad_size = static_cast<std::uint32_t>(c.rows.size());
    for (const Row& r : c.rows) {
      m.quad_neighborhood_indices.push_back(r.idx);
      m.quad_neighborhoods_len.push_back(static_cast<std::uint32_t>(r.cols.size()));
      m.quad_neighborhoods.insert(m.quad_neighborhoods.end(), r.cols.begin(), r.cols.end());
      m.quad_neighborhoods_values.insert(m.quad_neighborhoods_values.end(), r.values.begin(), r.values.end());
    }
    EXPECT_EQ(dump(SerExpression::decode_v0(m.encode_to_vec(), env).value()), c.dump) << c.what;
  }
}

TEST_F(ExpressionMessage, LengthsPastTheirListsAreInternalFailures) {
  // The row claims two columns but only one value follows, and the higher-order term below claims
  // four ids but only three follow. Both make decode_v0 throw InputFailure rather than return an
  // error result.
  SerExpression q;
  q.quad_size = 1;
  q.quad_neighborhood_indices = {0};
  q.quad_neighborhoods_len = {2};
  q.quad_neighborhoods = {1, 2};
  q.quad_neighborhoods_values = {1.0};
  EXPECT_THROW((void)SerExpression::decode_v0(q.encode_to_vec(), env), InputFailure);
  SerExpression h;
  h.ho_size = 1;
  h.ho_lens = {4};
  h.ho_indices = {0, 1, 2};
  h.ho_values = {1.0};
  EXPECT_THROW((void)SerExpression::decode_v0(h.encode_to_vec(), env), InputFailure);
}

TEST_F(ExpressionMessage, RemovedVariableIsAnInternalFailure) {
  Expression e = x.mul_scalar(2).value();
  // Removing x leaves e referring to an id the environment no longer holds, and encoding then
  // throws InternalFailure.
  env.remove_variable(x);
  EXPECT_THROW((void)SerExpression::encode_nested(e), InternalFailure);
}

TEST_F(ExpressionMessage, LayoutOne) {
  // is_new with linear_indices [2, 0, 2, 1] and values [3, 1, 0.5, 0]: sparse, summed, zero skipped.
  std::string sparse = bytes({0x12, 0x01, 0x00, 0x22, 0x20}) + f64_bytes(3.0) + f64_bytes(1.0) + f64_bytes(0.5) +
                       f64_bytes(0.0) + bytes({0x72, 0x04, 0x02, 0x00, 0x02, 0x01, 0x98, 0x01, 0x01});
  EXPECT_EQ(dump(decode_expression_v1(sparse, env).value()), "c=0 | L 0:1 2:3.5 | - | -");
  // Without is_new the dense form applies and linear_indices is ignored.
  std::string dense = bytes({0x12, 0x02, 0x01, 0x01, 0x22, 0x10}) + f64_bytes(3.0) + f64_bytes(1.0) +
                      bytes({0x72, 0x01, 0x05});
  EXPECT_EQ(dump(decode_expression_v1(dense, env).value()), "c=0 | L 0:3 1:1 | - | -");
  // The is_new field sent with the length-delimited wire type instead of varint yields an error
  // result whose message names the field and both wire types.
  auto bad = decode_expression_v1(bytes({0x9A, 0x01, 0x00}), env);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(),
            "decoding failed: failed to decode Protobuf message: SerExpression.is_new: invalid wire type: "
            "LengthDelimited (expected Varint)");
  // The dispatch picks layout 1 only for version 1.
  EXPECT_EQ(dump(versionize::decode_expression({sparse, FormatVersion::V1}, env).value()), "c=0 | L 0:1 2:3.5 | - | -");
  // With no version, the same bytes go to the v0 reader, which yields an empty linear part.
  EXPECT_EQ(dump(versionize::decode_expression({sparse, std::nullopt}, env).value()), "c=0 | L | - | -");
}

TEST_F(ExpressionMessage, BlobRoundTrip) {
  Expression e = x.mul_var(y).value().add(z.mul_scalar(-2).value()).value().add_scalar(7);
  // The second argument asks for compression; the test then expects the envelope to record version
  // V0.
  std::string blob = serialize::encode_expression(e, true, 3).value();
  // read_versioned strips the envelope and read_compressed undoes compression, leaving the payload
  // and its version for the dispatch.
  auto payload = read_compressed(read_versioned(blob)).value();
  EXPECT_EQ(payload.version, FormatVersion::V0);
  EXPECT_EQ(dump(versionize::decode_expression(payload, env).value()), dump(e));
}

// Quadratic rows written straight from the expression give the bytes of the
// same message held as lists, with the variables counted: short rows and
// long ones, of consecutive columns and of scattered ones, column ids of one
// to three varint bytes, over a few ids (counted by flags) and many (counted
// by the ids).
TEST(ExpressionMessageRows, RowsWriteAsTheirLists) {
  // Returns the ids from 'from' up to but excluding 'to'; for example, run(1, 21) gives the twenty
  // ids 1 to 20.
  auto run = [](VarId from, VarId to) {
    std::vector<VarId> ids;
    for (VarId id = from; id < to; ++id) ids.push_back(id);
    return ids;
  };
  struct Case {
    const char* what;
    std::uint32_t variables;
    std::vector<std::pair<VarId, std::vector<VarId>>> rows;
  };
  const Case cases[] = {
      {"few ids",
       300,
       {{0, run(1, 21)},
        {4, {100, 110, 120, 126, 127, 128, 129, 140, 150, 160, 170, 180, 190, 200, 210, 220, 230}},
        {5, {6, 90, 130}},
        {110, run(111, 141)},
        {250, {251}}}},
      {"many ids",
       17000,
       {{0, {1, 2, 3, 4}},
        {5, {6, 90, 127, 128, 130, 1000, 5000, 16000, 16383, 16384, 16385, 16500, 16600, 16700, 16800, 16900, 16999}},
        {16370, run(16371, 16391)}}},
  };
  for (const auto& c : cases) {
    auto env = SharedEnvironment::new_empty();
    for (std::uint32_t i = 0; i < c.variables; ++i) add_var(env, ("v" + std::to_string(i)).c_str());
    Expression e(env);
    std::set<VarId> used;
    // Each term gets a distinct bias, the first 1.5 and then 2.5 and so on, so a term written
    // under the wrong row or column changes the bytes.
    double bias = 0.5;
    for (const auto& [row, cols] : c.rows) {
      used.insert(row);
      for (VarId col : cols) {
        e.quadratic_part().add_term(row, col, bias += 1.0);
        used.insert(col);
      }
    }
    const std::string blob = SerExpression::encode_nested(e);
    // Reads the directly written bytes back into the list-form message; its num_variables must
    // equal the number of distinct ids the rows touch.
    const SerExpression lists = serializer_detail::read_expression(blob, nullptr).value();
    EXPECT_EQ(lists.num_variables, used.size()) << c.what;
    // Re-encoding the list form must reproduce the direct bytes exactly, and decoding those bytes
    // must rebuild the expression.
    EXPECT_EQ(hex(lists.encode_to_vec()), hex(blob)) << c.what;
    EXPECT_EQ(dump(SerExpression::decode_v0(blob, env).value()), dump(e)) << c.what;
  }
}

}  // namespace
}  // namespace ov
