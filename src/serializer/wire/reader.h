// One pass over an encoded message. The table reader (fields.h) loops over
// the keys and hands each declared field to the typed reader of its kind;
// every other field is skipped. Every read checks what remains before it touches a byte,
// and every list grows only by elements the input actually holds, so a count
// or length in the input never sizes an allocation by itself. A failed read
// returns false and leaves its description in `failure()`; the table reader
// then adds its (message, field) entry and returns the error.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/large_buffer.h"
#include "serializer/wire/wire.h"

namespace ov::wire {

inline constexpr int kRecursionBudget = 100;

class WireReader {
 public:
  explicit WireReader(std::string_view in, int budget = kRecursionBudget)
      : p_(reinterpret_cast<const std::uint8_t*>(in.data())), end_(p_ + in.size()), budget_(budget) {}

  bool at_end() const { return p_ == end_; }

  // The next key: number above 2^32 - 1, wire type 6 or 7 and field 0 fail.
  bool read_key(Key& key);
  // Skips an undeclared field by its wire type (groups included).
  bool skip(Key key) { return skip_field(key, budget_); }

  // Singular fields: a wire type other than the field's fails.
  bool read_u64(Key key, std::uint64_t& out);
  bool read_u32(Key key, std::uint32_t& out);
  bool read_bool(Key key, bool& out);
  bool read_f64(Key key, double& out);
  bool read_bytes(Key key, std::string_view& out);
  bool read_string(Key key, std::string_view& out);
  bool read_string(Key key, std::string& out);

  // Repeated fields: a packed record or one element per key, appended.
  bool read_repeated_u32(Key key, std::vector<std::uint32_t>& out);
  bool read_repeated_u64(Key key, std::vector<std::uint64_t>& out);
  bool read_repeated_i64(Key key, std::vector<std::int64_t>& out);
  bool read_repeated_i32(Key key, std::vector<std::int32_t>& out);
  bool read_repeated_bool(Key key, std::vector<std::uint8_t>& out);
  bool read_repeated_f64(Key key, std::vector<double>& out);
  bool read_repeated_f64(Key key, ValueList& out);
  bool read_repeated_string(Key key, std::vector<std::string>& out);
  bool read_repeated_string(Key key, std::vector<std::string_view>& out);
  bool read_repeated_bytes(Key key, std::vector<std::string_view>& out);

  // An embedded message: its bytes and a reader for them with the budget
  // lowered by one; a budget of 0 fails.
  bool read_embedded(Key key, std::string_view& out);
  int budget() const { return budget_; }

  DecodeFailure& failure() { return failure_; }
  // The failure with its context entries, as a `Decoding` error.
  Error fail() const { return error_from_decode(failure_); }

 private:
  // Sets the failure and returns false.
  bool fail_with(std::string description);
  bool wrong_wire_type(WireType got, WireType expected);
  template <class List>
  bool read_f64s(Key key, List& out);
  template <class T, class F>
  bool read_packed(Key key, WireType single, std::vector<T>& out, F&& convert);
  bool read_varint(std::uint64_t& out) {
    if (p_ != end_ && *p_ < 0x80) [[likely]] {
      out = *p_++;
      return true;
    }
    return read_varint_slow(out);
  }
  bool read_varint_slow(std::uint64_t& out);
  bool read_length(std::size_t& out);
  bool skip_field(Key key, int budget);

  const std::uint8_t* p_;
  const std::uint8_t* end_;
  int budget_;
  DecodeFailure failure_;
};

// Whether `s` is well-formed UTF-8 (no overlongs, surrogates or code points
// above U+10FFFF).
bool is_utf8(std::string_view s);

}  // namespace ov::wire
