// The streamed model decode against the whole-record one: the same outcome,
// model or error or failure, for good blobs and for blobs broken at every
// level (the frame, the model message, the constraints record, a left
// side), with the decompressed pieces cut at every size that matters.
#include "serializer/streamed_model.h"

#include <gtest/gtest.h>
#include <zstd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../core/model/model_fixture.h"
#include "serializer/model.h"
#include "serializer/versions/v0/constraint.h"
#include "serializer/zstd_stream.h"
#include "serializer_test_util.h"

namespace ov {
namespace {

using serializer_test::bytes;
using serializer_test::f64_bytes;
using testing_support::add_var;
using testing_support::constraint;
using testing_support::dump;
using testing_support::linear;

// A model, an error or a failure, as text: equal texts, equal outcomes.
// Generated constraint names draw from a process-wide counter, so only
// their mark is compared.
std::string describe(const Model& m) {
  std::string out = "model " + m.name() + " " + std::string(to_text(m.sense())) + "\n  objective " +
                    dump(m.objective()) + "\n";
  for (const auto& v : m.environment().read()->variables()) {
    out += "  var " + std::to_string(v.key) + " " + v.value.name + "\n";
  }
  for (const auto& entry : m.constraints()) {
    const Constraint& c = entry.value;
    out += "  " + (c.auto_name() ? std::string("<generated>") : entry.key) + " " +
           std::to_string(static_cast<int>(c.comparator())) + " " + std::to_string(c.rhs()) + " " + dump(c.lhs()) +
           "\n";
  }
  return out;
}

template <class Decode>
std::string outcome(Decode&& decode) {
  try {
    Decoded<Model> m = decode();
    if (m.ok()) return describe(*m);
    if (const DecompressionError* e = m.decompression_error()) return "decompression: " + e->text;
    return "error: " + std::get<Error>(std::move(m).failure()).message();
  } catch (const InternalFailure& f) {
    return std::string("failure: ") + f.what();
  }
}

std::string whole(std::string_view frame, std::size_t cap) {
  return outcome([&]() -> Decoded<Model> {
    auto message = zstd_decompress(frame, cap);
    if (!message.ok()) return std::move(message).failure();
    return SerModel::decode(*message);
  });
}

std::string frame_of(const std::string& message, int level = 1) {
  const std::string blob = encode_blob(message, 0, true, level).value();
  return std::string(read_stored_message(blob).data);
}

// Every piece size from one byte up to past the whole message.
void expect_same(const std::string& frame, std::size_t cap = kDecompressionCap) {
  const std::string expected = whole(frame, cap);
  for (std::size_t window : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{64},
                             kStreamWindow}) {
    ASSERT_EQ(outcome([&] { return decode_model_frame(frame, cap, window); }), expected) << "window " << window;
  }
}

class StreamedModel : public ::testing::Test {
 protected:
  // A model of three constraints, the second quadratic, over x, y, z.
  static std::string message() {
    SharedEnvironment env = SharedEnvironment::new_empty();
    Variable x = add_var(env, "x");
    Variable y = add_var(env, "y");
    Variable z = add_var(env, "z");
    Model m = Model::with_environment(std::string("m"), Sense::Max, env);
    m.set_objective(linear(env, {{x, 1.5}, {z, -2}}, 4));
    Expression q = linear(env, {{y, 1}});
    q.quadratic_part().add_term(x.id(), z.id(), 3);
    m.constraints().add_constraint(constraint(linear(env, {{x, 1}, {y, 2}}), Comparator::Le, 3, "a")).expect();
    m.constraints().add_constraint(constraint(std::move(q), Comparator::Eq, 1, "b")).expect();
    m.constraints().add_constraint(constraint(linear(env, {{z, 5}}), Comparator::Ge, -1, "c")).expect();
    return SerModel::from_model(m).encode_to_vec();
  }

  // The model message with its constraints record replaced.
  static std::string with_constraints(const std::string& record) {
    SerModel m;
    m.constraints = record;
    m.environment = std::string(bytes({0x98, 0x01, 0x03, 0x1A, 0x03, 0x00, 0x01, 0x02, 0x3A, 0x01, 'x', 0x3A, 0x01,
                                       'y', 0x3A, 0x01, 'z'}));
    m.sense = "Minimize";
    return m.encode_to_vec();
  }
};

TEST_F(StreamedModel, GoodMessagesReadAlike) {
  const std::string m = message();
  ASSERT_EQ(whole(frame_of(m), kDecompressionCap).rfind("model m", 0), 0u);
  for (int level : {1, 3, 19}) expect_same(frame_of(m, level));
  expect_same(frame_of(""));
}

// Every prefix and every byte changed to a few telling values: keys of other
// wire types, groups, varints that go on, lengths past the end.
TEST_F(StreamedModel, BrokenMessagesFailAlike) {
  const std::string m = message();
  for (std::size_t n = 0; n < m.size(); ++n) expect_same(frame_of(m.substr(0, n)));
  for (std::size_t i = 0; i < m.size(); ++i) {
    for (int b : {0x00, 0x01, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x11, 0x12, 0x15, 0x7F, 0x80, 0xFF}) {
      std::string changed = m;
      changed[i] = static_cast<char>(b);
      expect_same(frame_of(changed));
    }
  }
  // A constraints record whose length is a varint at the edge of the rule:
  // ten bytes ending in 2 (past 64 bits) or running to eleven fail as
  // invalid; ten ending in 1 is 2^63, a length past the end.
  const std::string ten_bytes_in = "\x12" + std::string(9, '\x80');
  const std::pair<std::string, const char*> tails[] = {
      {ten_bytes_in + "\x02", "invalid varint"},
      {ten_bytes_in + "\x80\x00", "invalid varint"},
      {ten_bytes_in + "\x01", "buffer underflow"},
  };
  for (const auto& [tail, text] : tails) {
    SCOPED_TRACE(serializer_test::hex(tail));
    EXPECT_NE(whole(frame_of(m + tail), kDecompressionCap).find(text), std::string::npos);
    expect_same(frame_of(m + tail));
  }
}

// A length-delimited record: key byte, length (below 128), content.
std::string record(int key, const std::string& content) {
  return bytes({key, static_cast<int>(content.size())}) + content;
}

TEST_F(StreamedModel, ConstraintRecordsFailAlike) {
  // Left sides: x + y; one naming id 4, which the environment lacks; one
  // whose first varint never ends.
  const std::string lhs = record(0x12, bytes({0x01, 0x01})) + record(0x22, f64_bytes(1) + f64_bytes(1));
  const std::string unknown_id =
      record(0x12, bytes({0, 0, 0, 0, 1})) + record(0x22, std::string(32, '\0') + f64_bytes(2));
  const std::string unended = bytes({0x80});
  const std::string tail = record(0x12, std::string(16, '\0')) + record(0x1A, bytes({0x00, 0x01})) +
                           record(0x22, "p") + record(0x22, "q");
  const std::string one_tail = record(0x12, std::string(8, '\0')) + record(0x1A, bytes({0x00})) + record(0x22, "p");
  struct Case {
    const char* what;
    const char* outcome;  // a part of the outcome's text
    std::string record;
  };
  const std::vector<Case> cases = {
      {"two left sides", "model", record(0x0A, lhs) + record(0x0A, "") + tail},
      {"a bad left side after a good one", "invalid varint", record(0x0A, lhs) + record(0x0A, unended) + tail},
      {"a bad left side beyond the entries", "model", record(0x0A, lhs) + one_tail + record(0x0A, unended)},
      {"a left side past the record", "buffer underflow", bytes({0x0A, 0x40}) + lhs},
      {"a left side one byte past the record", "buffer underflow",
       bytes({0x0A, static_cast<int>(lhs.size()) + 1}) + lhs},
      {"single doubles and comparators", "model",
       record(0x0A, lhs) + bytes({0x11, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0x18, 0x02}) + record(0x22, "p") +
           bytes({0x35, 1, 2, 3, 4})},
      {"a group before the left sides", "model", bytes({0x2B, 0x08, 0x01, 0x2C}) + record(0x0A, lhs) + one_tail},
      {"a group between the left sides", "variable id 4",
       record(0x0A, lhs) + bytes({0x2B, 0x2C}) + record(0x0A, unknown_id) + tail},
      {"a bad comparator", "undefined comparator '5'",
       record(0x0A, lhs) + record(0x12, std::string(8, '\0')) + record(0x1A, bytes({0x05})) + record(0x22, "p")},
      {"a lone end group", "unexpected end group tag", record(0x0A, lhs) + bytes({0x2C})},
      {"an id the environment lacks", "variable id 4", record(0x0A, unknown_id) + one_tail},
      // A double that crosses the end of its run fails by what follows the
      // run: eight bytes or more, or fewer.
      {"a double crossing its run before a left side", "delimited length exceeded",
       record(0x12, std::string(12, '\0')) + record(0x0A, lhs)},
      {"a double crossing its run before a record past the end", "delimited length exceeded",
       record(0x12, std::string(12, '\0')) + bytes({0x22, 0x40}) + "abcdefgh"},
      {"a double crossing its run at the end", "buffer underflow", record(0x12, std::string(12, '\0'))},
      // One byte of the run left: the double looks at seven bytes past the
      // run, the key, the length and five bytes of the left side that ends
      // the record, which the copy must keep.
      {"a double crossing its run by one byte before the last left side", "delimited length exceeded",
       record(0x12, std::string(9, '\0')) + record(0x0A, lhs)},
      // The same with a left side whose length is written overlong: seven
      // bytes past the run, which the copy must keep as they stand.
      {"a double crossing its run by one byte before an overlong empty left side", "delimited length exceeded",
       record(0x12, std::string(9, '\0')) + bytes({0x0A, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00})},
      // A field that ends just where its record ends, longer than what the
      // copy keeps of a record running past it.
      {"a long name last", "model",
       record(0x0A, lhs) + record(0x12, std::string(8, '\0')) + record(0x1A, bytes({0x00})) +
           record(0x22, "a name longer than sixteen bytes")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string m = with_constraints(c.record);
    EXPECT_NE(whole(frame_of(m), kDecompressionCap).find(c.outcome), std::string::npos);
    expect_same(frame_of(m));
    // A later constraints record replaces an earlier one.
    expect_same(frame_of(m + bytes({0x12, static_cast<int>(c.record.size())}) + c.record));
    expect_same(frame_of(bytes({0x12, static_cast<int>(c.record.size())}) + c.record + m));
    // A group the first pass leaves to the reader, and another record after it.
    const std::string& other = cases.front().record;
    expect_same(frame_of(m + bytes({0x33, 0x34, 0x12, static_cast<int>(other.size())}) + other));
    // An unknown sense is found before any left side is read.
    SerModel bad_sense;
    bad_sense.constraints = c.record;
    bad_sense.sense = "minimize";
    expect_same(frame_of(bad_sense.encode_to_vec()));
  }
}

// Decompression fails before anything is decoded, whatever the message;
// the empty message's frame, with its size changed, holds fewer bytes than
// it declares.
TEST_F(StreamedModel, BrokenFramesFailAlike) {
  const std::string bad_lhs = with_constraints(bytes({0x0A, 0x01, 0x80, 0x22, 0x01, 'p'}));
  for (const std::string& m : {message(), bad_lhs, std::string()}) {
    const std::string frame = frame_of(m);
    for (std::size_t n = 0; n < frame.size(); ++n) expect_same(frame.substr(0, n));
    expect_same(frame + "x");
    expect_same(frame + frame);
    for (std::size_t i = 0; i < frame.size(); ++i) {
      std::string changed = frame;
      changed[i] = static_cast<char>(changed[i] ^ 0x5A);
      expect_same(changed);
    }
    const std::size_t n = m.size();
    for (std::size_t cap : {std::size_t{0}, std::size_t{1}, std::max<std::size_t>(n, 1) - 1, n, n + 1}) {
      expect_same(frame, cap);
    }
  }
}

// Streamed only where that holds less: where more than the bound lies
// beyond an objective record at the message's start. A frame of no declared
// size is streamed, whatever it holds.
TEST(StreamsModelFrame, WhereMoreThanTheBoundLiesPastTheObjective) {
  SerModel m;
  m.objective = std::string(1000, '\0');
  m.constraints = std::string(300, '\0');
  const std::string objective_first = frame_of(m.encode_to_vec());
  m.objective.clear();
  m.environment = std::string(1000, '\0');
  const std::string constraints_first = frame_of(m.encode_to_vec());
  // 0xFFFF bytes of objective declared, far past the message's end.
  const std::string objective_past_the_end = frame_of(bytes({0x0A, 0xFF, 0xFF, 0x03}) + std::string(500, '\0'));
  std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> cctx(ZSTD_createCCtx(), &ZSTD_freeCCtx);
  ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_contentSizeFlag, 0);
  std::string unsized(ZSTD_compressBound(10), '\0');
  unsized.resize(ZSTD_compress2(cctx.get(), unsized.data(), unsized.size(), "0123456789", 10));
  ASSERT_EQ(ZSTD_getFrameContentSize(unsized.data(), unsized.size()), ZSTD_CONTENTSIZE_UNKNOWN);
  struct Case {
    const char* what;
    std::string_view frame;
    std::size_t above;
    bool streams;
  };
  const Case cases[] = {
      {"mostly objective, the rest within the bound", objective_first, 400, false},
      {"mostly objective, the rest past the bound", objective_first, 200, true},
      {"all within the bound", objective_first, 2000, false},
      {"constraints first", constraints_first, 400, true},
      {"an objective longer than the message", objective_past_the_end, 0, false},
      {"no declared size", unsized, 1000, true},
      {"no frame", "not a frame", 0, false},
  };
  for (const Case& c : cases) EXPECT_EQ(streams_model_frame(c.frame, c.above), c.streams) << c.what;
}

// Whole blobs: stored, compressed and read whole, compressed and streamed.
TEST_F(StreamedModel, BlobsReadAlikeEitherWay) {
  const std::string m = message();
  const std::string expected = whole(frame_of(m), kDecompressionCap);
  auto read = [](const std::string& blob, std::size_t above) {
    return outcome([&] { return decode_model_blob(blob, above); });
  };
  EXPECT_EQ(read(encode_blob(m, 0, false, std::nullopt).value(), 0), expected);
  const std::string packed = encode_blob(m, 0, true, 3).value();
  EXPECT_EQ(read(packed, 0), expected);
  EXPECT_EQ(read(packed, m.size()), expected);
}

}  // namespace
}  // namespace ov
