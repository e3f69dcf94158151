// Messages described by field tables. A message's table is a tuple of
// constexpr rows, one per field: its number, its name (the one a decoding
// failure reports), the member that holds it, and the codec that reads and
// writes it. One reader walks the keys of any message against its table; one
// writer sums the sizes of the rows and then writes them in table order, into
// a buffer of exactly that size or piece by piece into a sink. The codec is
// picked by the row's maker and its member's type:
//   varint   u32, u64, bool, or an optional of one (proto3 presence); 0 is
//            left out unless present
//   fixed64  double, left out when it equals 0.0 (a NaN or -0.0 compares so
//            that a NaN is written and -0.0 is not); optional<double> when
//            present
//   bytes    string or string_view without a text check, optional<string>;
//            left out when empty unless present
//   text     the same, read as UTF-8 checked text
//   packed   vectors of u32, u64, i64, i32, double, and uint8_t for bools:
//            read packed or one element per key, written packed (spans of
//            them written too)
//   records  vectors of string or string_view, one record per element (or
//            any list with `size()` and `operator[]` of such elements)
//   texts    vectors of string, each read as checked text
//   nested   an embedded message that has its own table (`Sub::kName`,
//            `Sub::fields()`): a singular or optional member merges repeats,
//            a vector appends one element per record
// A writer may hold, for a bytes or packed row, a payload it writes itself
// (`Source`: `encoded_size()` bytes by `write(WireWriter&)`, such as an
// embedded message or a list written straight from the object it describes)
// or one it writes into a sink in pieces of its own (`PieceSource`); and for
// a records row, a list of `Source`s. A row made with `own_piece` goes into
// a sink as a piece of its own rather than joined with its neighbours.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "error/result.h"
#include "serializer/wire/reader.h"
#include "serializer/wire/sink.h"
#include "serializer/wire/writer.h"

namespace ov::wire {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};

template <class P>
struct member_of;
template <class C, class T>
struct member_of<T C::*> {
  using type = T;
};

// A payload that writes itself: exactly `encoded_size()` bytes by `write`.
template <class T>
concept Source = requires(const T& v, WireWriter& w) {
  { v.encoded_size() } -> std::convertible_to<std::size_t>;
  v.write(w);
};
// A payload that goes into a sink as pieces of its own.
template <class T>
concept PieceSource = !Source<T> && requires(const T& v, PieceSink& sink) {
  { v.encoded_size() } -> std::convertible_to<std::size_t>;
  v.write(sink);
};

// A list of records that write themselves.
template <class T>
concept SourceRecords = requires { typename T::value_type; } && Source<typename T::value_type>;

// Whether a member goes into a sink in pieces of its own rather than joined
// with its neighbours into one piece: a `PieceSource`, and records of
// `Source`s, one piece each (a sink holds a piece whole, and such a record
// may be large).
template <class T>
inline constexpr bool kStreamed = PieceSource<T> || SourceRecords<T>;

// ---- Codecs: read(r, key, value), size(number, value, payload), write(w, number, value, payload).
// `payload` carries what the size pass measured over to the write pass. A
// codec of a streamed member writes into the sink instead of `w`.

// A `Source` or `PieceSource` as one length-delimited record, left out when
// empty.
struct SourceCodec {
  template <class T>
  static std::size_t size(std::uint32_t field, const T& v, std::size_t& payload) {
    payload = v.encoded_size();
    return bytes_field_size(field, payload);
  }
  template <Source T>
  static void write(WireWriter& w, std::uint32_t field, const T& v, std::size_t payload) {
    if (payload != 0) write_record(w, field, v, payload);
  }
  // The record even when empty, as an element of a list of records.
  template <Source T>
  static void write_record(WireWriter& w, std::uint32_t field, const T& v, std::size_t payload) {
    w.key(field, WireType::LengthDelimited);
    w.varint(payload);
    v.write(w);
  }
  // The key and length as one piece, then the payload's own pieces.
  template <PieceSource T>
  static void write(PieceSink& sink, std::uint32_t field, const T& v, std::size_t payload) {
    if (payload == 0) return;
    write_piece(sink, record_size(field, payload) - payload, [&](WireWriter& w) {
      w.key(field, WireType::LengthDelimited);
      w.varint(payload);
    });
    v.write(sink);
  }
};

struct VarintCodec {
  template <class T>
  static bool read_one(WireReader& r, Key key, T& out) {
    if constexpr (std::is_same_v<T, bool>) {
      return r.read_bool(key, out);
    } else if constexpr (std::is_same_v<T, std::uint32_t>) {
      return r.read_u32(key, out);
    } else {
      static_assert(std::is_same_v<T, std::uint64_t>);
      return r.read_u64(key, out);
    }
  }
  template <class T>
  static bool read(WireReader& r, Key key, T& out) {
    if constexpr (is_optional<T>::value) {
      typename T::value_type v{};
      if (!read_one(r, key, v)) return false;
      out = v;
      return true;
    } else {
      return read_one(r, key, out);
    }
  }
  template <class T>
  static std::size_t size(std::uint32_t field, const T& v, std::size_t&) {
    if constexpr (is_optional<T>::value) {
      return v ? key_size(field) + varint_size(static_cast<std::uint64_t>(*v)) : 0;
    } else {
      return varint_field_size(field, static_cast<std::uint64_t>(v));
    }
  }
  template <class T>
  static void write(WireWriter& w, std::uint32_t field, const T& v, std::size_t) {
    if constexpr (is_optional<T>::value) {
      if (!v) return;
      w.key(field, WireType::Varint);
      w.varint(static_cast<std::uint64_t>(*v));
    } else {
      w.varint_field(field, static_cast<std::uint64_t>(v));
    }
  }
};

struct Fixed64Codec {
  template <class T>
  static bool read(WireReader& r, Key key, T& out) {
    double v = 0.0;
    if (!r.read_f64(key, v)) return false;
    out = v;
    return true;
  }
  template <class T>
  static bool present(const T& v) {
    if constexpr (is_optional<T>::value) {
      return v.has_value();
    } else {
      return v != 0.0;
    }
  }
  template <class T>
  static std::size_t size(std::uint32_t field, const T& v, std::size_t&) {
    return present(v) ? key_size(field) + 8 : 0;
  }
  static void write(WireWriter& w, std::uint32_t field, double v, std::size_t) {
    if (present(v)) w.f64_field(field, v);
  }
  static void write(WireWriter& w, std::uint32_t field, const std::optional<double>& v, std::size_t) {
    if (v) w.f64_field(field, *v);
  }
};

template <bool Text>
struct BytesCodec {
  template <class T>
  static bool read(WireReader& r, Key key, T& out) {
    std::string_view v;
    if (!(Text ? r.read_string(key, v) : r.read_bytes(key, v))) return false;
    if constexpr (std::is_same_v<T, std::string_view> || std::is_same_v<T, std::optional<std::string_view>>) {
      out = v;
    } else {
      out = std::string(v);
    }
    return true;
  }
  template <class T>
  static std::size_t size(std::uint32_t field, const T& v, std::size_t& payload) {
    if constexpr (is_optional<T>::value) {
      return v ? record_size(field, v->size()) : 0;
    } else if constexpr (Source<T> || PieceSource<T>) {
      return SourceCodec::size(field, v, payload);
    } else {
      return bytes_field_size(field, v.size());
    }
  }
  template <class T>
  static void write(WireWriter& w, std::uint32_t field, const T& v, std::size_t payload) {
    if constexpr (is_optional<T>::value) {
      if (v) w.record(field, *v);
    } else if constexpr (Source<T>) {
      SourceCodec::write(w, field, v, payload);
    } else {
      w.bytes_field(field, v);
    }
  }
  template <PieceSource T>
  static void write(PieceSink& sink, std::uint32_t field, const T& v, std::size_t payload) {
    SourceCodec::write(sink, field, v, payload);
  }
};

struct PackedCodec {
  template <class E, class A>
  static bool read(WireReader& r, Key key, std::vector<E, A>& out) {
    if constexpr (std::is_same_v<E, std::uint32_t>) {
      return r.read_repeated_u32(key, out);
    } else if constexpr (std::is_same_v<E, std::uint64_t>) {
      return r.read_repeated_u64(key, out);
    } else if constexpr (std::is_same_v<E, std::int64_t>) {
      return r.read_repeated_i64(key, out);
    } else if constexpr (std::is_same_v<E, std::int32_t>) {
      return r.read_repeated_i32(key, out);
    } else if constexpr (std::is_same_v<E, std::uint8_t>) {
      return r.read_repeated_bool(key, out);
    } else {
      static_assert(std::is_same_v<E, double>);
      return r.read_repeated_f64(key, out);
    }
  }
  // A vector or a span of the element types above, or a `Source`.
  template <class T>
  static std::size_t size(std::uint32_t field, const T& v, std::size_t& payload) {
    if constexpr (Source<T>) {
      return SourceCodec::size(field, v, payload);
    } else {
      using E = typename T::value_type;
      if constexpr (std::is_same_v<E, double>) {
        payload = v.size() * 8;
      } else if constexpr (std::is_same_v<E, std::uint8_t>) {
        payload = v.size();
      } else if constexpr (std::is_same_v<E, std::uint32_t>) {
        payload = u32_payload(v);
      } else {
        payload = varints_payload(std::span<const E>(v));
      }
      return packed_size(field, payload);
    }
  }
  template <class T>
  static void write(WireWriter& w, std::uint32_t field, const T& v, std::size_t payload) {
    if constexpr (Source<T>) {
      SourceCodec::write(w, field, v, payload);
    } else {
      using E = typename T::value_type;
      if constexpr (std::is_same_v<E, double>) {
        w.packed_f64(field, v);
      } else if constexpr (std::is_same_v<E, std::uint8_t>) {
        w.packed_bools(field, v);
      } else {
        w.packed_varints(field, std::span<const E>(v), payload);
      }
    }
  }
};

template <bool Text>
struct RecordsCodec {
  template <class E, class A>
  static bool read(WireReader& r, Key key, std::vector<E, A>& out) {
    if constexpr (Text) {
      return r.read_repeated_string(key, out);
    } else {
      return r.read_repeated_bytes(key, out);
    }
  }
  // `V` is a list whose `operator[]` may make each element as it is asked;
  // one that knows the lengths and bytes of its records (`records_size()`)
  // is not walked.
  template <class V>
  static std::size_t size(std::uint32_t field, const V& v, std::size_t&) {
    std::size_t n = v.size() * key_size(field);
    if constexpr (requires { v.records_size(); }) return n + v.records_size();
    for (std::size_t i = 0; i < v.size(); ++i) {
      std::size_t len;
      if constexpr (SourceRecords<V>) {
        len = v[i].encoded_size();
      } else {
        len = v[i].size();
      }
      n += varint_size(len) + len;
    }
    return n;
  }
  template <class V>
  static void write(WireWriter& w, std::uint32_t field, const V& v, std::size_t) {
    for (std::size_t i = 0; i < v.size(); ++i) w.record(field, v[i]);
  }
  // Records of `Source`s, each one piece.
  template <SourceRecords V>
  static void write(PieceSink& sink, std::uint32_t field, const V& v, std::size_t) {
    for (std::size_t i = 0; i < v.size(); ++i) {
      const auto& e = v[i];
      const std::size_t n = e.encoded_size();
      write_piece(sink, record_size(field, n), [&](WireWriter& w) { SourceCodec::write_record(w, field, e, n); });
    }
  }
};

template <class Msg, class Rows>
bool read_fields(WireReader& r, std::string_view message, const Rows& rows, Msg& m);

struct NestedCodec {
  template <class T>
  static bool read(WireReader& r, Key key, T& out) {
    std::string_view bytes;
    if (!r.read_embedded(key, bytes)) return false;
    WireReader sub(bytes, r.budget() - 1);
    bool ok;
    if constexpr (is_vector<T>::value) {
      using Sub = typename T::value_type;
      ok = read_fields(sub, Sub::kName, Sub::fields(), out.emplace_back());
    } else if constexpr (is_optional<T>::value) {
      using Sub = typename T::value_type;
      if (!out) out.emplace();
      ok = read_fields(sub, Sub::kName, Sub::fields(), *out);
    } else {
      ok = read_fields(sub, T::kName, T::fields(), out);
    }
    if (!ok) r.failure() = std::move(sub.failure());
    return ok;
  }
};

// ---- What a copy made from a stream in pieces does with a row
// (serializer/streamed_copy.h): by default the field is copied as it
// stands. A row marked `held_apart` is a large record the copy cuts to its
// first bytes, noting where the rest lies, for its reader to take back whole
// when it decodes it; a row marked `walked_into<Sub>` is a record of the
// message `Sub` (`Sub::fields()`), which the copy walks into, treating its
// rows as their own marks say. Both are read as views, decoded later. The
// writers and the table reader ignore the marks.
struct CopiedWhole {};
struct HeldApart {};
template <class Sub>
struct WalkedInto {
  using message = Sub;
};

// ---- Rows.

template <class Msg, class T, class Codec, bool OwnPiece = false, class Streamed = CopiedWhole>
struct Field {
  using codec = Codec;
  using value_type = T;
  using streamed = Streamed;
  static constexpr bool kOwnPiece = OwnPiece;
  std::uint32_t number;
  std::string_view name;
  T Msg::*member;
};

// The number of the row named `name` in `fields`; used at compile time, a
// name no row has fails to compile.
template <class Fields>
constexpr std::uint32_t field_number(const Fields& fields, std::string_view name) {
  std::uint32_t number = 0;
  std::apply([&](const auto&... row) { ((row.name == name ? void(number = row.number) : void()), ...); }, fields);
  if (number == 0) throw std::logic_error("no field of that name");
  return number;
}

// Makes the rows of one codec: `wire::varint<Msg>(number, name, &Msg::member)`.
// A member of a base of `Msg` is taken as a member of `Msg`.
template <class Msg, class Codec>
struct FieldMaker {
  template <class P>
  constexpr auto operator()(std::uint32_t number, std::string_view name, P member) const {
    using T = typename member_of<P>::type;
    return Field<Msg, T, Codec>{number, name, static_cast<T Msg::*>(member)};
  }
};

template <class Msg>
inline constexpr FieldMaker<Msg, VarintCodec> varint{};
template <class Msg>
inline constexpr FieldMaker<Msg, Fixed64Codec> fixed64{};
template <class Msg>
inline constexpr FieldMaker<Msg, BytesCodec<false>> bytes{};
template <class Msg>
inline constexpr FieldMaker<Msg, BytesCodec<true>> text{};
template <class Msg>
inline constexpr FieldMaker<Msg, PackedCodec> packed{};
template <class Msg>
inline constexpr FieldMaker<Msg, RecordsCodec<false>> records{};
template <class Msg>
inline constexpr FieldMaker<Msg, RecordsCodec<true>> texts{};
template <class Msg>
inline constexpr FieldMaker<Msg, NestedCodec> nested{};

// The row, written into a sink as a piece of its own, so that the largest
// piece a sink holds is no larger than the row.
template <class Msg, class T, class Codec, class Streamed>
constexpr Field<Msg, T, Codec, true, Streamed> own_piece(const Field<Msg, T, Codec, false, Streamed>& row) {
  return {row.number, row.name, row.member};
}

// The row, marked for a read in pieces as above.
template <class Msg, class T, class Codec, bool OwnPiece>
constexpr Field<Msg, T, Codec, OwnPiece, HeldApart> held_apart(const Field<Msg, T, Codec, OwnPiece>& row) {
  return {row.number, row.name, row.member};
}
template <class Sub, class Msg, class T, class Codec, bool OwnPiece>
constexpr Field<Msg, T, Codec, OwnPiece, WalkedInto<Sub>> walked_into(const Field<Msg, T, Codec, OwnPiece>& row) {
  return {row.number, row.name, row.member};
}

// ---- The reader.

// Reads the message's fields from `r` into `m`; undeclared fields are
// skipped. A failure of a declared field adds (message, field) to the
// failure's context; a failure of a key or a skipped field adds nothing.
template <class Msg, class Rows>
bool read_fields(WireReader& r, std::string_view message, const Rows& rows, Msg& m) {
  while (!r.at_end()) {
    Key key{};
    if (!r.read_key(key)) return false;
    std::string_view name;
    bool ok = true;
    // The row with the key's number reads the field; none means undeclared.
    const bool declared = std::apply(
        [&](const auto&... row) {
          return ((row.number == key.field &&
                   (name = row.name,
                    ok = std::remove_cvref_t<decltype(row)>::codec::read(r, key, m.*(row.member)), true)) ||
                  ...);
        },
        rows);
    if (!declared) {
      if (!r.skip(key)) return false;
      continue;
    }
    if (!ok) {
      r.failure().context.emplace_back(message, name);
      return false;
    }
  }
  return true;
}

// The message read from `bytes`, or the `Decoding` error of its failure.
template <class Msg, class Rows>
Status read_message(std::string_view bytes, std::string_view message, const Rows& rows, Msg& m) {
  WireReader r(bytes);
  if (!read_fields(r, message, rows, m)) return r.fail();
  return ok_status();
}

// ---- The writer.

// What the size pass of a message of `N` rows measured for its write pass:
// each row's payload, as its codec keeps it; for a write into a sink, each
// row's encoded size too.
template <std::size_t N>
using Payloads = std::array<std::size_t, N>;
template <std::size_t N>
struct Measure {
  Payloads<N> payloads{};
  std::array<std::size_t, N> sizes{};
};
template <class Rows>
using PayloadsOf = Payloads<std::tuple_size_v<Rows>>;
template <class Rows>
using MeasureOf = Measure<std::tuple_size_v<Rows>>;

template <class Rows, std::size_t I>
using RowAt = std::remove_cvref_t<std::tuple_element_t<I, Rows>>;

// For each row, whether its member is streamed.
template <class Rows>
inline constexpr auto kStreamedRows = []<std::size_t... I>(std::index_sequence<I...>) {
  return std::array<bool, sizeof...(I)>{kStreamed<typename RowAt<Rows, I>::value_type>...};
}(std::make_index_sequence<std::tuple_size_v<Rows>>{});

// For each row, whether it starts a new piece in a sink: the first row, a
// streamed row or one after it, and an own-piece row or one after it.
template <class Rows>
inline constexpr auto kPieceStarts = []<std::size_t... I>(std::index_sequence<I...>) {
  constexpr auto streamed = kStreamedRows<Rows>;
  constexpr std::array<bool, sizeof...(I)> own{RowAt<Rows, I>::kOwnPiece...};
  return std::array<bool, sizeof...(I)>{
      (I == 0 || streamed[I] || own[I] || streamed[I == 0 ? 0 : I - 1] || own[I == 0 ? 0 : I - 1])...};
}(std::make_index_sequence<std::tuple_size_v<Rows>>{});

// Calls f.template operator()<I>() for each row index I in order.
template <class Rows, class F>
void for_each_row(F&& f) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (f.template operator()<I>(), ...);
  }(std::make_index_sequence<std::tuple_size_v<Rows>>{});
}

// The exact encoded size of the rows of `m`, with what the write pass
// reuses; each row's size too unless `sizes` is null.
template <class Msg, class Rows>
std::size_t measure_rows(const Rows& rows, const Msg& m, std::size_t* payloads, std::size_t* sizes) {
  std::size_t total = 0;
  for_each_row<Rows>([&]<std::size_t I>() {
    const auto& row = std::get<I>(rows);
    const std::size_t size = RowAt<Rows, I>::codec::size(row.number, m.*(row.member), payloads[I]);
    if (sizes != nullptr) sizes[I] = size;
    total += size;
  });
  return total;
}
template <class Msg, class Rows>
std::size_t measure(const Rows& rows, const Msg& m, PayloadsOf<Rows>& payloads) {
  return measure_rows(rows, m, payloads.data(), nullptr);
}
template <class Msg, class Rows>
std::size_t measure(const Rows& rows, const Msg& m, MeasureOf<Rows>& measured) {
  return measure_rows(rows, m, measured.payloads.data(), measured.sizes.data());
}

// Writes the rows of `m` in table order; `payloads` as `measure` left them.
template <class Msg, class Rows>
void write_fields(WireWriter& w, const Rows& rows, const Msg& m, const PayloadsOf<Rows>& payloads) {
  for_each_row<Rows>([&]<std::size_t I>() {
    const auto& row = std::get<I>(rows);
    RowAt<Rows, I>::codec::write(w, row.number, m.*(row.member), payloads[I]);
  });
}

// Writes the rows of `m` into `sink` in table order: a streamed row (see
// `kStreamed`) in its own pieces, an own-piece row as one piece, and each
// run of other rows as one piece.
template <class Msg, class Rows>
void write_fields(PieceSink& sink, const Rows& rows, const Msg& m, const MeasureOf<Rows>& measured) {
  constexpr std::size_t n = std::tuple_size_v<Rows>;
  std::optional<WireWriter> piece;
  for_each_row<Rows>([&]<std::size_t I>() {
    const auto& row = std::get<I>(rows);
    using Codec = typename RowAt<Rows, I>::codec;
    if constexpr (kStreamedRows<Rows>[I]) {
      Codec::write(sink, row.number, m.*(row.member), measured.payloads[I]);
    } else {
      // The first row of a run opens one piece of the run's size; its last
      // row hands the piece over.
      constexpr bool first = kPieceStarts<Rows>[I];
      constexpr bool last = I + 1 == n || kPieceStarts<Rows>[I + 1 == n ? I : I + 1];
      if constexpr (first) {
        std::size_t run = measured.sizes[I];
        for (std::size_t j = I + 1; j < n && !kPieceStarts<Rows>[j]; ++j) run += measured.sizes[j];
        if (run != 0) piece.emplace(sink.room(run));
      }
      if (piece) Codec::write(*piece, row.number, m.*(row.member), measured.payloads[I]);
      if (last && piece) {
        piece->finish_in_place();
        piece.reset();
        sink.commit();
      }
    }
  });
}

// The whole message in one buffer of its exact size.
template <class Msg, class Rows>
std::string encode_message(const Rows& rows, const Msg& m) {
  PayloadsOf<Rows> payloads{};
  WireWriter w(measure(rows, m, payloads));
  write_fields(w, rows, m, payloads);
  return std::move(w).finish();
}

}  // namespace ov::wire
