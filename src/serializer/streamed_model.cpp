// The two passes of a streamed model decode: the copy without left sides,
// then the one model reader over it, fed each left side from a second
// decompression.
#include "serializer/streamed_model.h"

#include <zstd.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "error/internal_failure.h"
#include "serializer/model.h"
#include "serializer/wire/writer.h"
#include "serializer/zstd_stream.h"

namespace ov {
namespace {

// The decompressed stream read forward: byte by byte for keys and
// varints, in runs for the rest.
class Source {
 public:
  explicit Source(ZstdStream& z) : z_(z) {}

  // The next byte, or -1 at the end of the stream.
  int get() {
    if (pos_ == piece_.size() && !fill()) return -1;
    ++offset_;
    return static_cast<std::uint8_t>(piece_[pos_++]);
  }
  // Moves past up to `n` bytes, appending them to `out` unless it is null;
  // returns how many there were.
  std::uint64_t take(std::uint64_t n, std::string* out) {
    std::uint64_t done = 0;
    while (done < n) {
      if (pos_ == piece_.size() && !fill()) break;
      const std::size_t run = static_cast<std::size_t>(std::min<std::uint64_t>(n - done, piece_.size() - pos_));
      if (out != nullptr) out->append(piece_.data() + pos_, run);
      pos_ += run;
      done += run;
    }
    offset_ += done;
    return done;
  }
  std::uint64_t offset() const { return offset_; }

 private:
  bool fill() {
    piece_ = z_.next();
    pos_ = 0;
    return !piece_.empty();
  }

  ZstdStream& z_;
  std::string_view piece_;
  std::size_t pos_ = 0;
  std::uint64_t offset_ = 0;
};

constexpr std::uint64_t kUnlimited = std::numeric_limits<std::uint64_t>::max();

// Bytes kept in the copy from the start of each record it shortens. A few
// reads look past the end of what they read (a double that crosses the end
// of its packed run fails one way when eight bytes remain in the message,
// another when they do not); keeping this many, the copy has as many bytes
// after any place as the message, or more than such a read looks at.
constexpr std::uint64_t kKept = 16;

// One scope of the message (the whole of it, or one constraints record):
// reads stay within `left` bytes, and every byte read is either appended to
// the copy or accounted for in its place.
struct Scope {
  Source& in;
  std::uint64_t left;
  std::string& out;

  // Reads one varint by the wire reader's rules (at most 10 bytes, the
  // tenth 0 or 1), keeping its bytes in `raw`. False when the reader would
  // refuse it, or the scope or the stream ends inside it.
  bool varint(std::string& raw, std::uint64_t& value) {
    raw.clear();
    value = 0;
    for (int i = 0; i < 10; ++i) {
      if (left == 0) return false;
      const int b = in.get();
      if (b < 0) return false;
      --left;
      raw.push_back(static_cast<char>(b));
      const wire::VarintByte step = wire::varint_byte(value, i, static_cast<std::uint8_t>(b));
      if (step != wire::VarintByte::More) return step == wire::VarintByte::Last;
    }
    return false;
  }
  // Copies the rest of the scope as it stands.
  void copy_rest() { left -= in.take(left, &out); }
  // Copies `n` bytes; false when the scope or the stream ends first (then
  // everything up to that end has been copied).
  bool copy(std::uint64_t n) {
    if (n > left) {
      copy_rest();
      return false;
    }
    const std::uint64_t got = in.take(n, &out);
    left -= got;
    return got == n;
  }
  void skip(std::uint64_t n) { left -= in.take(n, nullptr); }
};

// A key the wire reader accepts and whose field this pass can step over
// without looking inside (groups are left to the reader).
bool plain_key(std::uint64_t key) {
  const auto type = static_cast<wire::WireType>(key & 7);
  return wire::valid_key(key) && type != wire::WireType::StartGroup && type != wire::WireType::EndGroup;
}

// A left side left out: where its bytes lie in the stream, and where its
// shortened record's content stands in the copy.
struct Side {
  std::uint64_t offset;
  std::uint64_t size;
  std::size_t at;
};

enum class Step { Next, Copied, Ended };

// One field of a scope: key and value copied, except that `take_record`
// handles a length-delimited record of the field `record_field` that lies
// wholly inside the scope. `Copied` when the scope has been copied to its
// end (a key or value the pass does not follow); `Ended` at the scope's end.
template <class TakeRecord>
Step copy_field(Scope& s, std::string& raw, std::uint32_t record_field, TakeRecord&& take_record) {
  if (s.left == 0) return Step::Ended;
  std::uint64_t key = 0;
  const bool ok = s.varint(raw, key);
  // Nothing read: the stream has ended (the whole message's end, or inside
  // a record, which the caller sees by what is left of its scope).
  if (!ok && raw.empty()) return Step::Ended;
  s.out += raw;
  if (!ok || !plain_key(key)) {
    s.copy_rest();
    return Step::Copied;
  }
  std::uint64_t value = 0;
  switch (key & 7) {
    case 0: {
      const bool ok = s.varint(raw, value);
      s.out += raw;
      if (!ok) {
        s.copy_rest();
        return Step::Copied;
      }
      return Step::Next;
    }
    case 1: return s.copy(8) ? Step::Next : Step::Copied;
    case 5: return s.copy(4) ? Step::Next : Step::Copied;
    default: {
      const bool ok = s.varint(raw, value);
      if (!ok) {
        s.out += raw;
        s.copy_rest();
        return Step::Copied;
      }
      if (value > s.left) {
        // The reader refuses the length before it reads a byte of the
        // record: the length with no more bytes after it than are left
        // gets the same.
        s.out += raw;
        s.copy(std::min(s.left, kKept));
        s.skip(s.left);
        return Step::Copied;
      }
      if ((key >> 3) == record_field) {
        return take_record(raw, value) ? Step::Next : Step::Copied;
      }
      s.out += raw;
      return s.copy(value) ? Step::Next : Step::Copied;
    }
  }
}

// The copy of a whole model message with the left sides of its constraints
// records left out, and where they lie, in the order of the copy. The reader
// takes the left sides of the last constraints record it meets, which need
// not be the last one this pass left out (another may follow in a part it
// copied as it stood): a left side is known by where it stands in the copy.
struct Copy {
  std::string message;
  std::vector<Side> sides;
};

// Copies a constraints record of `size` bytes into `out`, each left side
// cut to its first `kKept` bytes and noted in `sides`. False when the stream
// ends inside it.
bool copy_collection(Source& in, std::uint64_t size, std::string& out, std::vector<Side>& sides) {
  Scope s{in, size, out};
  std::string raw;
  while (true) {
    const Step step = copy_field(s, raw, left_sides_field(), [&](const std::string&, std::uint64_t length) {
      const std::uint64_t kept = std::min(length, kKept);
      s.out.push_back(static_cast<char>(kept));
      sides.push_back({in.offset(), length, s.out.size()});
      if (!s.copy(kept)) return false;
      const std::uint64_t rest = length - kept;
      const std::uint64_t got = in.take(rest, nullptr);
      s.left -= got;
      return got == rest;
    });
    if (step != Step::Next) break;
  }
  return s.left == 0;
}

void append_varint(std::string& out, std::uint64_t v) {
  std::uint8_t bytes[10];
  std::uint8_t* end = bytes;
  wire::put_varint(end, v);
  out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(end - bytes));
}

// The fields the copy follows, from the model's field table.
constexpr std::uint32_t kConstraintsField =
    wire::field_number(serializer_detail::model_fields<serializer_detail::ModelBytes>(), "constraints");

Copy copy_model(Source& in) {
  Copy c;
  Scope s{in, kUnlimited, c.message};
  std::string raw;
  std::string record;
  while (true) {
    const Step step = copy_field(s, raw, kConstraintsField, [&](const std::string& length_raw, std::uint64_t length) {
      record.clear();
      std::vector<Side> sides;
      if (!copy_collection(in, length, record, sides)) {
        // The stream ends inside the record: its length alone fails as the
        // record itself would.
        c.message += length_raw;
        return false;
      }
      append_varint(c.message, record.size());
      for (Side& side : sides) {
        side.at += c.message.size();
        c.sides.push_back(side);
      }
      c.message += record;
      return true;
    });
    if (step != Step::Next) break;
  }
  return c;
}

// The key of the objective record, which every writer puts first.
constexpr std::uint64_t kObjectiveKey = wire::make_key(
    wire::field_number(serializer_detail::model_fields<serializer_detail::ModelBytes>(), "objective"),
    wire::WireType::LengthDelimited);

// Pieces small enough that a look at the first key and length decompresses
// no more than zstd's first block.
constexpr std::size_t kPeekWindow = 32;

// The frame decompressed whole and the message read at once.
Decoded<Model> decode_whole(std::string_view frame, std::size_t cap) {
  OV_DECODED_TRY(const std::string message, zstd_decompress(frame, cap));
  return SerModel::decode(message);
}

}  // namespace

Decoded<Model> decode_model_frame(std::string_view frame, std::size_t cap, std::size_t window) {
  Copy copy;
  {
    ZstdStream z(frame, cap, window);
    Source in(z);
    copy = copy_model(in);
    // Whatever is left is drained, so a failure anywhere in the frame ends
    // the decoding before anything is read, as it does decompressed whole.
    if (!std::move(z).finish().ok()) {
      // zstd words some failures by the room it was given (a frame that
      // lies about its size, decompressed in one go or in pieces), so a
      // frame that fails is read as it always was, for its very text. Only
      // broken frames pay for it.
      return decode_whole(frame, cap);
    }
  }
  // The second pass: each left side the reader asks for, in order, read
  // from a fresh decompression of the same frame; the ones the copy kept
  // (after a part it copied as it stood) from the copy.
  ZstdStream z(frame, cap, window);
  Source in(z);
  std::string side;
  const auto base = reinterpret_cast<std::uintptr_t>(copy.message.data());
  const SideSource sides = [&](std::string_view stored) -> std::string_view {
    const auto here = reinterpret_cast<std::uintptr_t>(stored.data());
    if (here < base || here > base + copy.message.size()) return stored;
    const auto found = std::lower_bound(copy.sides.begin(), copy.sides.end(), here - base,
                                        [](const Side& s, std::size_t at) { return s.at < at; });
    if (found == copy.sides.end() || found->at != here - base || stored.size() != std::min(found->size, kKept)) {
      return stored;
    }
    const Side& at = *found;
    if (in.offset() > at.offset) fail("left sides asked for out of order");
    in.take(at.offset - in.offset(), nullptr);
    // The side's very size, which the first pass read whole from the same
    // frame: grown by appending, its buffer would end up to twice as large
    // and hold both while it moves. A larger buffer replaces the last one
    // rather than joining it.
    if (side.capacity() < at.size) {
      side = std::string();
      side.reserve(static_cast<std::size_t>(at.size));
    }
    side.clear();
    if (in.take(at.size, &side) != at.size) fail("the second decompression ended early");
    return side;
  };
  return SerModel::decode(copy.message, &sides);
}

bool streams_model_frame(std::string_view frame, std::size_t stream_above) {
  const unsigned long long declared = ZSTD_getFrameContentSize(frame.data(), frame.size());
  if (declared == ZSTD_CONTENTSIZE_UNKNOWN) return true;
  if (declared == ZSTD_CONTENTSIZE_ERROR || declared <= stream_above) return false;
  // The first key and length, from the first zstd block alone.
  ZstdStream z(frame, kDecompressionCap, kPeekWindow);
  Source in(z);
  std::string unused;
  Scope s{in, kUnlimited, unused};
  std::string raw;
  std::uint64_t key = 0;
  std::uint64_t length = 0;
  if (!s.varint(raw, key) || key != kObjectiveKey || !s.varint(raw, length)) return true;
  return declared - std::min<unsigned long long>(length, declared) > stream_above;
}

Decoded<Model> decode_model_blob(std::string_view blob, std::size_t stream_above) {
  const StoredMessage stored = read_stored_message(blob);
  if (!stored.compressed) return SerModel::decode(stored.data);
  return streams_model_frame(stored.data, stream_above) ? decode_model_frame(stored.data)
                                                        : decode_whole(stored.data, kDecompressionCap);
}

}  // namespace ov
