#include "serializer/wire/reader.h"

#include <gtest/gtest.h>

#include "core/environment/shared_environment.h"
#include "serializer/versions/v0/environment.h"
#include "serializer/versions/v0/expression.h"
#include "serializer/versions/v0/timing.h"
#include "serializer/wire/fields.h"
#include "serializer/wire/sink.h"
#include "serializer_test_util.h"

namespace ov {
namespace {

using serializer_test::bytes;
using serializer_test::hex;

struct FailureCase {
  const char* what;
  std::string input;
  std::string text;  // after "decoding failed: failed to decode Protobuf message: "
};

std::string expression_failure(const std::string& input) {
  auto r = SerExpression::decode_v0(input, SharedEnvironment::new_empty());
  return r.ok() ? "<ok>" : r.error().message();
}

class ExpressionWireFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ExpressionWireFailure, ExactText) {
  EXPECT_EQ(expression_failure(GetParam().input),
            "decoding failed: failed to decode Protobuf message: " + GetParam().text);
}

std::string nested_groups(int depth) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += bytes({0x7B});  // field 15, StartGroup
  for (int i = 0; i < depth; ++i) s += bytes({0x7C});  // field 15, EndGroup
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExpressionWireFailure,
    ::testing::Values(
        FailureCase{"field0", bytes({0x00}), "invalid tag value: 0"},
        FailureCase{"field0_wire1", bytes({0x01}), "invalid tag value: 0"},
        FailureCase{"empty_key", bytes({0x80}), "invalid varint"},
        FailureCase{"big_key", bytes({0x80, 0x80, 0x80, 0x80, 0x10}), "invalid key value: 4294967296"},
        FailureCase{"wire6", bytes({0x0E}), "invalid wire type value: 6"},
        FailureCase{"wire7", bytes({0x07}), "invalid wire type value: 7"},
        FailureCase{"offset_varint", bytes({0x18, 0x01}),
                    "SerExpression.offset: invalid wire type: Varint (expected SixtyFourBit)"},
        FailureCase{"active_fixed64", bytes({0x11, 0, 0, 0, 0, 0, 0, 0, 0}),
                    "SerExpression.active: invalid wire type: SixtyFourBit (expected Varint)"},
        FailureCase{"linear_fixed32", bytes({0x25, 0, 0, 0, 0}),
                    "SerExpression.linear: invalid wire type: ThirtyTwoBit (expected SixtyFourBit)"},
        FailureCase{"quad_size_group", bytes({0x2B}),
                    "SerExpression.quad_size: invalid wire type: StartGroup (expected Varint)"},
        FailureCase{"offset_short", bytes({0x19, 0, 0, 0}), "SerExpression.offset: buffer underflow"},
        FailureCase{"length_past_end", bytes({0x22, 0x10, 0, 0, 0}), "SerExpression.linear: buffer underflow"},
        FailureCase{"varint_crosses_run", bytes({0x32, 0x01, 0x80, 0x01}),
                    "SerExpression.quad_neighborhood_indices: delimited length exceeded"},
        FailureCase{"varint_cut_by_input", bytes({0x32, 0x01, 0x80}),
                    "SerExpression.quad_neighborhood_indices: invalid varint"},
        FailureCase{"double_crosses_run", bytes({0x22, 0x04, 0, 0, 0, 0, 0x28, 0x01, 0x28, 0x01}),
                    "SerExpression.linear: delimited length exceeded"},
        FailureCase{"double_cut_by_input", bytes({0x22, 0x04, 0, 0, 0, 0}), "SerExpression.linear: buffer underflow"},
        FailureCase{"ten_byte_varint_too_big",
                    bytes({0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02}),
                    "SerExpression.num_variables: invalid varint"},
        FailureCase{"eleven_byte_varint",
                    bytes({0x08, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}),
                    "SerExpression.num_variables: invalid varint"},
        FailureCase{"end_group_other_number", bytes({0x7B, 0x84, 0x01}), "unexpected end group tag"},
        FailureCase{"lone_end_group", bytes({0x7C}), "unexpected end group tag"},
        FailureCase{"open_group", bytes({0x7B, 0x08, 0x01}), "buffer underflow"},
        FailureCase{"skip_past_end", bytes({0x7A, 0x05, 0x00}), "buffer underflow"},
        FailureCase{"skip_fixed32_short", bytes({0x7D, 0x00, 0x00}), "buffer underflow"},
        FailureCase{"skip_fixed64_short", bytes({0x79, 0x00}), "buffer underflow"},
        FailureCase{"groups_too_deep", nested_groups(101), "recursion limit reached"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(Wire, AcceptedForms) {
  // Unknown fields of every wire type, groups 100 deep, a ten-byte varint
  // ending in 1, and list elements given one per key or packed, mixed.
  std::string input = bytes({0x78, 0x05, 0x79, 1, 2, 3, 4, 5, 6, 7, 8, 0x7A, 0x01, 0x00, 0x7D, 1, 2, 3, 4}) +
                      nested_groups(100) +
                      bytes({0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}) +
                      bytes({0x10, 0x01, 0x12, 0x01, 0x00, 0x10, 0x07}) + bytes({0x21}) +
                      serializer_test::f64_bytes(2.0) + bytes({0x22, 0x08}) + serializer_test::f64_bytes(9.0) +
                      bytes({0x21}) + serializer_test::f64_bytes(4.0);
  auto e = SerExpression::decode_v0(input, SharedEnvironment::new_empty());
  ASSERT_TRUE(e.ok()) << e.error().message();
  // active = [1, 0, 1] (7 reads as true), linear = [2, 9, 4].
  ASSERT_EQ(e->linear().size(), 2u);
  EXPECT_EQ(e->linear().biases()[0], (OneVarTerm{0, 2.0}));
  EXPECT_EQ(e->linear().biases()[1], (OneVarTerm{2, 4.0}));
}

TEST(Wire, StringsMustBeUtf8) {
  auto r = SerEnvironment::decode_v0(bytes({0x3A, 0x01, 0xFF}));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(),
            "decoding failed: failed to decode Protobuf message: SerEnvironment.binary_names: invalid string value: "
            "data is not UTF-8 encoded");
}

TEST(Wire, Utf8Validation) {
  struct Case {
    std::string s;
    bool ok;
  };
  for (const auto& c : {Case{"plain ascii text!", true}, Case{"\xC3\xA9t\xC3\xA9", true},
                        Case{"\xF0\x9F\x98\x80", true}, Case{"\xEF\xBF\xBF", true}, Case{"\xC0\x80", false},
                        Case{"\xE0\x80\x80", false}, Case{"\xED\xA0\x80", false}, Case{"\xF4\x90\x80\x80", false},
                        Case{"\xC3", false}, Case{"abcdefgh\x80", false}, Case{"\xF5\x80\x80\x80", false}}) {
    EXPECT_EQ(wire::is_utf8(c.s), c.ok) << serializer_test::hex(c.s);
  }
}

// Packed ids of every varint length, in a run read both ten bytes ahead of
// the input's end and in its last bytes.
TEST(Wire, PackedVarintsOfEveryLength) {
  const std::vector<std::uint32_t> ids = {0,       127,         128,         16383, 16384, 2097151,
                                          2097152, 268435455u, 268435456u, 4294967295u, 5, 300};
  std::string run;
  for (std::uint32_t v : ids) {
    for (std::uint64_t x = v; ; x >>= 7) {
      if (x < 0x80) {
        run += static_cast<char>(x);
        break;
      }
      run += static_cast<char>((x & 0x7F) | 0x80);
    }
  }
  const std::string input = bytes({0x1A, static_cast<int>(run.size())}) + run;
  wire::WireReader r(input);
  wire::Key key{};
  ASSERT_TRUE(r.read_key(key));
  std::vector<std::uint32_t> out;
  ASSERT_TRUE(r.read_repeated_u32(key, out));
  EXPECT_EQ(out, ids);
  EXPECT_TRUE(r.at_end());
}

// Names arrive as a run of records under one key; another field inside the
// run, and a bad name inside it, read as they would one record at a time.
TEST(Wire, NameRunsReadAsSingleRecords) {
  const std::string names = bytes({0x3A, 0x01, 'a', 0x3A, 0x01, 'b', 0x1A, 0x03, 0x00, 0x01, 0x02, 0x3A, 0x01, 'c'});
  Environment env = SerEnvironment::decode_v0(names).value();
  EXPECT_EQ(env.find_id("a"), std::optional<VarId>(0));
  EXPECT_EQ(env.find_id("c"), std::optional<VarId>(2));
  auto r = SerEnvironment::decode_v0(bytes({0x3A, 0x01, 'a', 0x3A, 0x01, 0xFF, 0x3A, 0x01, 'c'}));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(),
            "decoding failed: failed to decode Protobuf message: SerEnvironment.binary_names: invalid string value: "
            "data is not UTF-8 encoded");
}

// A run of texts reads as the texts one at a time would: short ones are
// checked eight bytes at once, so the bytes after a text (the next key, a
// length byte with its high bit set, a non-ASCII text) must not count, and
// a text near the input's end, or a bad byte anywhere in a short one, must
// read as before.
TEST(Wire, TextRunsReadAsSingleTexts) {
  const std::string long_text(200, 'z');
  const std::vector<std::vector<std::string>> runs = {
      {"", "a", "abcdefg", "abcdefgh", "abcdefghi", "x"},
      {"ab", long_text, "\xC3\xA9", "\xC3\xA9t\xC3\xA9", "\xF0\x9F\x98\x80", "q", "", "end"},
      {"abc", "\xC3"},
      {"abc", "\xFF", "abcdefghijkl"},
      {"abcdefgh", "abcdefg\x80", "abcdefghijkl"},
      {"ok", "\x80" "bcdefgh", "abcdefghijkl"},
      {"ok", "abc\xE0\x80", "abcdefghijkl"},
  };
  for (const auto& texts : runs) {
    std::string input;
    for (const std::string& t : texts) {
      // Lengths past 127 take two varint bytes, the first with its high bit set.
      input += t.size() < 128 ? bytes({0x3A, static_cast<int>(t.size())})
                              : bytes({0x3A, static_cast<int>(t.size() % 128) | 0x80, static_cast<int>(t.size() / 128)});
      input += t;
    }
    SCOPED_TRACE(serializer_test::hex(input));
    bool all_utf8 = true;
    for (const std::string& t : texts) all_utf8 = all_utf8 && wire::is_utf8(t);
    wire::WireReader r(input);
    wire::Key key{};
    ASSERT_TRUE(r.read_key(key));
    std::vector<std::string_view> out;
    ASSERT_EQ(r.read_repeated_string(key, out), all_utf8);
    if (all_utf8) {
      EXPECT_EQ(out, std::vector<std::string_view>(texts.begin(), texts.end()));
      EXPECT_TRUE(r.at_end());
    } else {
      EXPECT_EQ(r.fail().message(),
                "decoding failed: failed to decode Protobuf message: invalid string value: data is not UTF-8 encoded");
    }
  }
}

TEST(Wire, TimingFieldsNeedSixtyFourBit) {
  auto r = SerTiming::decode(bytes({0x08, 0x00}));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(),
            "decoding failed: failed to decode Protobuf message: SerTiming.start: invalid wire type: Varint "
            "(expected SixtyFourBit)");
}

// ---- Writing a table into a sink ----

// A payload written whole, and one written in pieces of its own.
struct Whole {
  std::string bytes;
  std::size_t encoded_size() const { return bytes.size(); }
  void write(wire::WireWriter& w) const { w.raw(bytes); }
};
struct InPieces {
  std::vector<std::string> pieces;
  std::size_t encoded_size() const {
    std::size_t n = 0;
    for (const std::string& p : pieces) n += p.size();
    return n;
  }
  void write(wire::PieceSink& sink) const {
    for (const std::string& p : pieces) wire::write_piece(sink, p.size(), [&](wire::WireWriter& w) { w.raw(p); });
  }
};

// Every kind of row the piece writer tells apart, and the same message with
// plain bytes in place of the payloads.
struct Pieced {
  std::uint32_t a = 0;
  std::string b;
  InPieces c;
  std::vector<Whole> d;
  double e = 0.0;
  std::string f;
  std::string g;
  std::uint32_t h = 0;
};
struct Plain {
  std::uint32_t a = 0;
  std::string b;
  std::string c;
  std::vector<std::string> d;
  double e = 0.0;
  std::string f;
  std::string g;
  std::uint32_t h = 0;
};

template <class M>
constexpr auto pieced_fields() {
  return std::tuple{wire::varint<M>(1, "a", &M::a),   wire::bytes<M>(2, "b", &M::b),
                    wire::bytes<M>(3, "c", &M::c),    wire::records<M>(4, "d", &M::d),
                    wire::fixed64<M>(5, "e", &M::e), wire::text<M>(6, "f", &M::f),
                    wire::own_piece(wire::text<M>(7, "g", &M::g)), wire::varint<M>(8, "h", &M::h)};
}

class PieceRecorder final : public wire::StreamSink {
 public:
  std::vector<std::string> pieces;

 private:
  void take(std::string_view piece) override { pieces.emplace_back(piece); }
};

// Each run of plain rows is one piece, an own-piece row is a piece between
// them, a payload in pieces keeps its own after a piece of its key and
// length, and each record of a whole payload is a piece; empty fields and
// runs give none. The pieces make up the bytes of
// the plain message.
TEST(Wire, TablesWriteIntoSinksInPieces) {
  struct Case {
    const char* what;
    Pieced m;
    std::vector<std::string> pieces;
  };
  const std::vector<Case> cases = {
      {"every row",
       {1, "bb", {{"C1", "C2"}}, {{"x"}, {""}}, 0.5, "f", "gg", 3},
       {bytes({0x08, 0x01, 0x12, 0x02, 'b', 'b'}), bytes({0x1A, 0x04}), "C1", "C2", bytes({0x22, 0x01, 'x'}),
        bytes({0x22, 0x00}), bytes({0x29}) + serializer_test::f64_bytes(0.5) + bytes({0x32, 0x01, 'f'}),
        bytes({0x3A, 0x02, 'g', 'g'}), bytes({0x40, 0x03})}},
      {"an own-piece row alone", {0, "", {}, {}, 0.0, "", "G", 0}, {bytes({0x3A, 0x01, 'G'})}},
      {"empty runs around the payload", {0, "", {{"C"}}, {}, 0.0, ""}, {bytes({0x1A, 0x01}), "C"}},
      {"an empty payload between runs", {2, "", {}, {}, 0.0, "g"}, {bytes({0x08, 0x02}), bytes({0x32, 0x01, 'g'})}},
      {"nothing", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    wire::MeasureOf<decltype(pieced_fields<Pieced>())> measured;
    const std::size_t size = wire::measure(pieced_fields<Pieced>(), c.m, measured);
    PieceRecorder sink;
    wire::write_fields(sink, pieced_fields<Pieced>(), c.m, measured);
    EXPECT_EQ(sink.pieces, c.pieces);
    Plain plain{c.m.a, c.m.b, "", {}, c.m.e, c.m.f, c.m.g, c.m.h};
    for (const std::string& p : c.m.c.pieces) plain.c += p;
    for (const Whole& d : c.m.d) plain.d.push_back(d.bytes);
    const std::string whole = wire::encode_message(pieced_fields<Plain>(), plain);
    EXPECT_EQ(sink.written(), size);
    EXPECT_EQ(whole.size(), size);
    std::string joined;
    for (const std::string& p : sink.pieces) joined += p;
    EXPECT_EQ(hex(joined), hex(whole));
  }
}

}  // namespace
}  // namespace ov
