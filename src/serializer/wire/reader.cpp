// The reading half of the wire codec. Varints take a one-byte fast path and
// an unrolled read while ten or more bytes remain; only the tail of the input
// is read byte by byte with a bound check per byte.
#include "serializer/wire/reader.h"

#include <bit>
#include <cstring>
#include <type_traits>

namespace ov::wire {
namespace {

// Reads a varint from p, which has at least 10 readable bytes. Returns the
// byte after it, or null when it is longer than 10 bytes or exceeds 64 bits.
inline const std::uint8_t* varint_unchecked(const std::uint8_t* p, std::uint64_t& out) {
  std::uint64_t v = p[0] & 0x7F;
  for (int i = 1; i < 10; ++i) {
    if (p[i - 1] < 0x80) {
      out = v;
      return p + i;
    }
    v |= static_cast<std::uint64_t>(p[i] & 0x7F) << (7 * i);
  }
  if (p[9] > 1) return nullptr;  // unterminated, or bits past 64
  out = v;
  return p + 10;
}

constexpr std::string_view kInvalidVarint = "invalid varint";
constexpr std::string_view kUnderflow = "buffer underflow";
constexpr std::string_view kDelimited = "delimited length exceeded";

}  // namespace

bool WireReader::fail_with(std::string description) {
  failure_.description = std::move(description);
  failure_.context.clear();
  return false;
}

bool WireReader::wrong_wire_type(WireType got, WireType expected) {
  std::string text = "invalid wire type: ";
  text += wire_type_name(got);
  text += " (expected ";
  text += wire_type_name(expected);
  text += ')';
  return fail_with(std::move(text));
}

bool WireReader::read_varint_slow(std::uint64_t& out) {
  if (end_ - p_ >= 10) {
    const std::uint8_t* next = varint_unchecked(p_, out);
    if (next == nullptr) return fail_with(std::string(kInvalidVarint));
    p_ = next;
    return true;
  }
  const std::uint8_t* q = p_;
  const auto next = [&](std::uint8_t& b) {
    if (q == end_) return false;
    b = *q++;
    return true;
  };
  if (!read_varint_bytes(next, out)) return fail_with(std::string(kInvalidVarint));
  p_ = q;
  return true;
}

bool WireReader::read_key(Key& key) {
  std::uint64_t k = 0;
  if (!read_varint(k)) return false;
  if (!key_from(k, key)) {
    if (k > 0xFFFFFFFFull) return fail_with("invalid key value: " + std::to_string(k));
    if ((k & 7) > 5) return fail_with("invalid wire type value: " + std::to_string(k & 7));
    return fail_with("invalid tag value: 0");
  }
  return true;
}

bool WireReader::read_length(std::size_t& out) {
  std::uint64_t len = 0;
  if (!read_varint(len)) return false;
  if (len > static_cast<std::uint64_t>(end_ - p_)) return fail_with(std::string(kUnderflow));
  out = static_cast<std::size_t>(len);
  return true;
}

bool WireReader::skip_field(Key key, int budget) {
  if (budget <= 0) return fail_with("recursion limit reached");
  const ValueExtent extent = value_extent(key.wire);
  switch (extent.kind) {
    case Extent::Varint: {
      std::uint64_t ignored = 0;
      return read_varint(ignored);
    }
    case Extent::Fixed:
      if (end_ - p_ < extent.bytes) return fail_with(std::string(kUnderflow));
      p_ += extent.bytes;
      return true;
    case Extent::Delimited: {
      std::size_t len = 0;
      if (!read_length(len)) return false;
      p_ += len;
      return true;
    }
    case Extent::Group:
      while (true) {
        if (p_ == end_) return fail_with(std::string(kUnderflow));
        Key inner{};
        if (!read_key(inner)) return false;
        if (inner.wire == WireType::EndGroup) {
          if (inner.field != key.field) return fail_with("unexpected end group tag");
          return true;
        }
        if (!skip_field(inner, budget - 1)) return false;
      }
    case Extent::GroupEnd: break;
  }
  return fail_with("unexpected end group tag");
}

bool WireReader::read_u64(Key key, std::uint64_t& out) {
  if (key.wire != WireType::Varint) return wrong_wire_type(key.wire, WireType::Varint);
  return read_varint(out);
}

bool WireReader::read_u32(Key key, std::uint32_t& out) {
  std::uint64_t v = 0;
  if (!read_u64(key, v)) return false;
  out = static_cast<std::uint32_t>(v);
  return true;
}

bool WireReader::read_bool(Key key, bool& out) {
  std::uint64_t v = 0;
  if (!read_u64(key, v)) return false;
  out = v != 0;
  return true;
}

bool WireReader::read_f64(Key key, double& out) {
  if (key.wire != WireType::SixtyFourBit) return wrong_wire_type(key.wire, WireType::SixtyFourBit);
  if (end_ - p_ < 8) return fail_with(std::string(kUnderflow));
  std::memcpy(&out, p_, 8);
  p_ += 8;
  return true;
}

bool WireReader::read_bytes(Key key, std::string_view& out) {
  if (key.wire != WireType::LengthDelimited) return wrong_wire_type(key.wire, WireType::LengthDelimited);
  std::size_t len = 0;
  if (!read_length(len)) return false;
  out = std::string_view(reinterpret_cast<const char*>(p_), len);
  p_ += len;
  return true;
}

bool WireReader::read_string(Key key, std::string_view& out) {
  if (!read_bytes(key, out)) return false;
  if (!is_utf8(out)) return fail_with("invalid string value: data is not UTF-8 encoded");
  return true;
}

bool WireReader::read_string(Key key, std::string& out) {
  std::string_view s;
  if (!read_string(key, s)) return false;
  out.assign(s);
  return true;
}

bool WireReader::read_repeated_string(Key key, std::vector<std::string>& out) {
  std::string_view s;
  if (!read_string(key, s)) return false;
  out.emplace_back(s);
  return true;
}

bool WireReader::read_repeated_string(Key key, std::vector<std::string_view>& out) {
  // A list is written as a run of records under one key: the records that
  // follow under the same one-byte key are read here, as the message's
  // loop would read them, without going back to it for each.
  const std::uint32_t raw = (key.field << 3) | static_cast<std::uint32_t>(key.wire);
  std::string_view s;
  if (!read_string(key, s)) return false;
  out.push_back(s);
  while (raw < 0x80 && p_ != end_ && *p_ == raw) {
    ++p_;
    // A text of at most eight bytes, with eight bytes of input after its
    // length, is checked for ASCII in one step (names are mostly short);
    // anything else, a failure included, takes the general road.
    if constexpr (std::endian::native == std::endian::little) {
      if (end_ - p_ >= 9 && p_[0] <= 8) {
        const unsigned len = p_[0];
        std::uint64_t w;
        std::memcpy(&w, p_ + 1, 8);
        const std::uint64_t in_text = len == 0 ? 0 : ~std::uint64_t{0} >> (64 - 8 * len);
        if ((w & in_text & 0x8080808080808080ull) == 0) {
          out.emplace_back(reinterpret_cast<const char*>(p_ + 1), len);
          p_ += 1 + len;
          continue;
        }
      }
    }
    if (!read_string(key, s)) return false;
    out.push_back(s);
  }
  return true;
}

bool WireReader::read_repeated_bytes(Key key, std::vector<std::string_view>& out) {
  std::string_view s;
  if (!read_bytes(key, s)) return false;
  out.push_back(s);
  return true;
}

bool WireReader::read_embedded(Key key, std::string_view& out) {
  if (key.wire != WireType::LengthDelimited) return wrong_wire_type(key.wire, WireType::LengthDelimited);
  if (budget_ <= 0) return fail_with("recursion limit reached");
  std::size_t len = 0;
  if (!read_length(len)) return false;
  out = std::string_view(reinterpret_cast<const char*>(p_), len);
  p_ += len;
  return true;
}

template <class T, class F>
bool WireReader::read_packed(Key key, WireType single, std::vector<T>& out, F&& convert) {
  if (key.wire == single) {
    std::uint64_t v = 0;
    if (!read_varint(v)) return false;
    out.push_back(convert(v));
    return true;
  }
  if (key.wire != WireType::LengthDelimited) return wrong_wire_type(key.wire, single);
  std::size_t len = 0;
  if (!read_length(len)) return false;
  const std::uint8_t* run_end = p_ + len;
  // Every element ends in one byte below 0x80, so counting those sizes the
  // list by what the input holds; one more slot takes an element that runs
  // past the run, which fails below.
  std::size_t count = 0;
  const std::uint8_t* q = p_;
  // Eight bytes at a time: the high bits that are clear, each moved to its
  // byte's lowest bit and the eight bytes summed by one multiplication
  // (the baseline instruction set has no population count: the builtin
  // would be a library call per word).
  for (; run_end - q >= 8; q += 8) {
    std::uint64_t w;
    std::memcpy(&w, q, 8);
    count += static_cast<std::size_t>((((~w & 0x8080808080808080ull) >> 7) * 0x0101010101010101ull) >> 56);
  }
  for (; q < run_end; ++q) count += *q < 0x80;
  const std::size_t old = out.size();
  out.resize(old + count + 1);
  T* dst = out.data() + old;
  // Unrolled reads while the whole input has ten bytes left; a varint that
  // ends past the run fails below either way.
  while (p_ < run_end && end_ - p_ >= 10) {
    std::uint64_t v = p_[0];
    if (v < 0x80) {
      p_ += 1;
    } else if (p_[1] < 0x80) {
      v = (v & 0x7F) | (static_cast<std::uint64_t>(p_[1]) << 7);
      p_ += 2;
    } else if (p_[2] < 0x80) {
      // Ids up to 2^21 take three bytes.
      v = (v & 0x7F) | (static_cast<std::uint64_t>(p_[1] & 0x7F) << 7) | (static_cast<std::uint64_t>(p_[2]) << 14);
      p_ += 3;
    } else {
      const std::uint8_t* next = varint_unchecked(p_, v);
      if (next == nullptr) return fail_with(std::string(kInvalidVarint));
      p_ = next;
    }
    *dst++ = convert(v);
  }
  if (p_ > run_end) return fail_with(std::string(kDelimited));
  while (p_ < run_end) {
    std::uint64_t v = 0;
    if (!read_varint(v)) return false;
    if (p_ > run_end) return fail_with(std::string(kDelimited));
    *dst++ = convert(v);
  }
  out.resize(static_cast<std::size_t>(dst - out.data()));
  return true;
}

bool WireReader::read_repeated_u32(Key key, std::vector<std::uint32_t>& out) {
  return read_packed(key, WireType::Varint, out,
                     [](std::uint64_t v) { return static_cast<std::uint32_t>(v); });
}

bool WireReader::read_repeated_u64(Key key, std::vector<std::uint64_t>& out) {
  return read_packed(key, WireType::Varint, out, [](std::uint64_t v) { return v; });
}

bool WireReader::read_repeated_i64(Key key, std::vector<std::int64_t>& out) {
  return read_packed(key, WireType::Varint, out,
                     [](std::uint64_t v) { return static_cast<std::int64_t>(v); });
}

bool WireReader::read_repeated_i32(Key key, std::vector<std::int32_t>& out) {
  return read_packed(key, WireType::Varint, out, [](std::uint64_t v) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
  });
}

bool WireReader::read_repeated_bool(Key key, std::vector<std::uint8_t>& out) {
  return read_packed(key, WireType::Varint, out,
                     [](std::uint64_t v) { return static_cast<std::uint8_t>(v != 0); });
}

template <class List>
bool WireReader::read_f64s(Key key, List& out) {
  if (key.wire == WireType::SixtyFourBit) {
    double v = 0.0;
    if (!read_f64(key, v)) return false;
    out.push_back(v);
    return true;
  }
  if (key.wire != WireType::LengthDelimited) return wrong_wire_type(key.wire, WireType::SixtyFourBit);
  std::size_t len = 0;
  if (!read_length(len)) return false;
  const std::size_t whole = len / 8;
  if constexpr (std::is_same_v<List, ValueList>) {
    // A large list's first run is made at its size (a message's reals come
    // in one): as such, a block of its own from a mapping's worth on.
    if (out.capacity() == 0) out = list_with_room<double>(whole);
  }
  const std::size_t old = out.size();
  out.resize(old + whole);
  if (whole != 0) std::memcpy(out.data() + old, p_, whole * 8);
  p_ += whole * 8;
  if (len % 8 != 0) {
    // The last element crosses the run: past the input it underflows,
    // otherwise it exceeds the run.
    if (end_ - p_ < 8) return fail_with(std::string(kUnderflow));
    return fail_with(std::string(kDelimited));
  }
  return true;
}

bool WireReader::read_repeated_f64(Key key, std::vector<double>& out) { return read_f64s(key, out); }

bool WireReader::read_repeated_f64(Key key, ValueList& out) { return read_f64s(key, out); }

bool is_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    // Eight ASCII bytes at a time.
    if (end - p >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      if ((w & 0x8080808080808080ull) == 0) {
        p += 8;
        continue;
      }
    }
    const std::uint8_t b = *p;
    if (b < 0x80) {
      ++p;
      continue;
    }
    std::size_t n;
    std::uint32_t cp;
    if (b >= 0xC2 && b <= 0xDF) {
      n = 2;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      n = 3;
      cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      n = 4;
      cp = b & 0x07;
    } else {
      return false;
    }
    if (static_cast<std::size_t>(end - p) < n) return false;
    for (std::size_t i = 1; i < n; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) {
      return false;
    }
    p += n;
  }
  return true;
}

}  // namespace ov::wire
