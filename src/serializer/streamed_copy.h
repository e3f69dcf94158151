// The first pass of a streamed decode (streamed_model.h): a message read
// from its decompression in pieces and copied, except the records its field
// tables hold apart (rows marked `wire::held_apart`), each cut to its first
// `kKept` bytes with its place in the stream noted. A record of a row marked
// `wire::walked_into<Sub>` is copied by the rows of `Sub` in turn, its length
// rewritten to its copy's. A length rewritten keeps the number of bytes the
// stream wrote it in, short or overlong. Keys, varints and the extent of
// every value are taken by the wire reader's rules (wire.h); a key or value
// the reader would refuse, and a group, are copied as they stand from there
// on, so that the copy fails where and as the message fails. Each record
// held apart is read back, whole, by its place in the stream.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "serializer/wire/fields.h"
#include "serializer/wire/wire.h"
#include "serializer/zstd_stream.h"

namespace ov {

// A decompressed stream read forward: byte by byte for keys and varints, in
// runs for the rest.
class StreamBytes {
 public:
  explicit StreamBytes(ZstdStream& z) : z_(z) {}

  // The next byte, or -1 at the end of the stream.
  int get() {
    if (pos_ == piece_.size() && !fill()) return -1;
    ++offset_;
    return static_cast<std::uint8_t>(piece_[pos_++]);
  }
  // Moves past up to `n` bytes, appending them to `out` unless it is null;
  // returns how many there were.
  std::uint64_t take(std::uint64_t n, std::string* out);
  // Bytes read so far.
  std::uint64_t offset() const { return offset_; }

 private:
  bool fill();

  ZstdStream& z_;
  std::string_view piece_;
  std::size_t pos_ = 0;
  std::uint64_t offset_ = 0;
};

// Bytes kept in the copy from the start of each record it holds apart. A few
// reads look past the end of what they read (a double that crosses the end
// of its packed run fails one way when eight bytes remain in the message,
// another when they do not); keeping this many, the copy has as many bytes
// after any place as the message, or more than such a read looks at.
inline constexpr std::uint64_t kKept = 16;

// A record held apart: where its bytes lie in the stream, and where what the
// copy kept of it stands in the copy.
struct HeldRecord {
  std::uint64_t offset;
  std::uint64_t size;
  std::size_t at;
};

// The copy of a message and its records held apart, in the order of the
// copy. A reader that meets a record twice takes the last one, which need
// not be the last held apart (another may follow in a part copied as it
// stood): a record is known by where it stands in the copy.
struct StreamedCopy {
  std::string message;
  std::vector<HeldRecord> held;

  // The record held apart whose kept bytes are `stored`, a view into
  // `message`; null for any other view.
  const HeldRecord* find(std::string_view stored) const;
};

namespace streamed_detail {

// One scope of the message (the whole of it, or one record it walks into):
// reads stay within `left` bytes, and every byte read is either appended to
// the copy or accounted for in its place.
struct Scope {
  StreamBytes& in;
  std::uint64_t left;
  std::string& out;

  // Reads one varint by the wire reader's rule, keeping its bytes in `raw`.
  // False when the reader would refuse it, or the scope or the stream ends
  // inside it.
  bool varint(std::string& raw, std::uint64_t& value);
  // Copies the rest of the scope as it stands.
  void copy_rest() { left -= in.take(left, &out); }
  // Copies `n` bytes; false when the scope or the stream ends first (then
  // everything up to that end has been copied).
  bool copy(std::uint64_t n);
  // Moves past `n` bytes (at most what is left) unkept; false when the
  // stream ends first.
  bool skip(std::uint64_t n);
};

enum class Step { Next, Copied, Ended };

// The start of one field: its key copied and, unless it is a
// length-delimited record lying wholly inside the scope, its value too.
// For such a record, `record` is set, `length` is its length and `raw` holds
// the length's bytes, not yet copied.
struct Head {
  Step step;
  bool record;
  wire::Key key;
  std::uint64_t length;
};
Head copy_head(Scope& s, std::string& raw);

// A record held apart, whose length the stream wrote as `length_raw`: its
// length rewritten to what is kept, in as many bytes, its first `kKept`
// bytes kept and the rest noted in `held`. False when the stream ends
// inside it.
bool hold_apart(Scope& s, const std::string& length_raw, std::uint64_t length, std::vector<HeldRecord>& held);

// Appends a walked record's copy with its length, in as many bytes as
// `length_raw`, its records held apart moved to their places in `s.out`.
void append_walked(Scope& s, const std::string& length_raw, const std::string& record,
                   std::vector<HeldRecord>& inner, std::vector<HeldRecord>& held);

template <class Row>
using StreamedAs = typename std::remove_cvref_t<Row>::streamed;

// Calls `take(row)` with the row of `rows` numbered `field` that the copy
// cuts (held apart or walked into), if there is one; whether there was.
template <class Rows, class Take>
bool with_cut_row(const Rows& rows, std::uint32_t field, Take&& take) {
  const auto one = [&](const auto& row) {
    if constexpr (std::is_same_v<StreamedAs<decltype(row)>, wire::CopiedWhole>) {
      return false;
    } else {
      if (row.number != field) return false;
      take(row);
      return true;
    }
  };
  return std::apply([&](const auto&... row) { return (one(row) || ...); }, rows);
}

template <class Rows>
bool copy_record(StreamBytes& in, std::uint64_t size, std::string& out, std::vector<HeldRecord>& held,
                 const Rows& rows);

// A record walked into, copied by the rows of `Sub`; `length_raw` is its
// length as the stream holds it. False when the stream ends inside it.
template <class Sub>
bool walk_into(Scope& s, const std::string& length_raw, std::uint64_t length, std::vector<HeldRecord>& held) {
  std::string record;
  std::vector<HeldRecord> inner;
  const std::uint64_t start = s.in.offset();
  const bool whole = copy_record(s.in, length, record, inner, Sub::fields());
  s.left -= s.in.offset() - start;
  if (!whole) {
    // The stream ends inside the record: its length alone fails as the
    // record itself would.
    s.out += length_raw;
    return false;
  }
  append_walked(s, length_raw, record, inner, held);
  return true;
}

// One field of a scope, copied; a record of a row the tables cut is taken
// as its row's mark says. `Copied` when the scope has been copied to its
// end; `Ended` at the scope's end.
template <class Rows>
Step copy_field(Scope& s, std::string& raw, std::vector<HeldRecord>& held, const Rows& rows) {
  const Head head = copy_head(s, raw);
  if (!head.record) return head.step;
  bool taken = false;
  const bool cut = with_cut_row(rows, head.key.field, [&](const auto& row) {
    using Streamed = StreamedAs<decltype(row)>;
    using T = typename std::remove_cvref_t<decltype(row)>::value_type;
    // The reader keeps a view of a cut record and decodes it only later, so
    // it never reads the cut bytes as they stand in the copy.
    static_assert(std::is_same_v<T, std::string_view> || std::is_same_v<T, std::vector<std::string_view>>,
                  "a record the copy cuts is read as a view");
    if constexpr (std::is_same_v<Streamed, wire::HeldApart>) {
      taken = hold_apart(s, raw, head.length, held);
    } else {
      taken = walk_into<typename Streamed::message>(s, raw, head.length, held);
    }
  });
  if (cut) return taken ? Step::Next : Step::Copied;
  s.out += raw;
  return s.copy(head.length) ? Step::Next : Step::Copied;
}

// Copies a record of `size` bytes read by `rows` into `out`, noting the
// records held apart in `held`, their places relative to `out`. False when
// the stream ends inside it.
template <class Rows>
bool copy_record(StreamBytes& in, std::uint64_t size, std::string& out, std::vector<HeldRecord>& held,
                 const Rows& rows) {
  Scope s{in, size, out};
  std::string raw;
  while (copy_field(s, raw, held, rows) == Step::Next) {
  }
  return s.left == 0;
}

}  // namespace streamed_detail

// The copy of the whole message read from `in` by the rows of its table.
template <class Rows>
StreamedCopy copy_message(StreamBytes& in, const Rows& rows) {
  StreamedCopy c;
  streamed_detail::copy_record(in, std::numeric_limits<std::uint64_t>::max(), c.message, c.held, rows);
  return c;
}

}  // namespace ov
