// The streamed copy by the marks of any field tables: records held apart at
// any depth are cut and noted by their places in the stream and in the copy,
// records walked into are copied by their own rows, and everything else,
// including marked fields of another wire type, is copied as it stands.
#include "serializer/streamed_copy.h"

#include <gtest/gtest.h>
#include <zstd.h>

#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "serializer/wire/fields.h"
#include "serializer/wire/writer.h"

namespace ov {
namespace {

// A nested message with a large field held apart.
struct Inner {
  static constexpr std::string_view kName = "Inner";
  static constexpr auto fields() {
    return std::tuple{wire::held_apart(wire::bytes<Inner>(1, "big", &Inner::big)),
                      wire::varint<Inner>(2, "n", &Inner::n)};
  }
  std::string_view big;
  std::uint64_t n = 0;
};

// A message walking into `Inner` and holding a list of records apart.
struct Outer {
  std::string_view head;
  std::string_view inner;
  std::vector<std::string_view> parts;
};
constexpr auto kOuterFields =
    std::tuple{wire::bytes<Outer>(1, "head", &Outer::head),
               wire::walked_into<Inner>(wire::bytes<Outer>(2, "inner", &Outer::inner)),
               wire::held_apart(wire::records<Outer>(3, "parts", &Outer::parts))};

std::string varint(std::uint64_t v) {
  std::uint8_t bytes[10];
  std::uint8_t* end = bytes;
  wire::put_varint(end, v);
  return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(end - bytes));
}

// `v` as a varint of `width` bytes, overlong if need be.
std::string varint_of_width(std::uint64_t v, std::size_t width) {
  std::string s = varint(v);
  if (s.size() < width) {
    s.back() = static_cast<char>(s.back() | 0x80);
    s += std::string(width - s.size() - 1, '\x80') + '\0';
  }
  return s;
}

// A length-delimited field, its length in at least `width` bytes.
std::string record(std::uint32_t field, const std::string& content, std::size_t width = 1) {
  return varint(wire::make_key(field, wire::WireType::LengthDelimited)) + varint_of_width(content.size(), width) +
         content;
}

std::string text(std::size_t n, char first) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(first + i % 26);
  return s;
}

StreamedCopy copy_of(const std::string& message, std::size_t window) {
  std::string frame(ZSTD_compressBound(message.size()), '\0');
  frame.resize(ZSTD_compress(frame.data(), frame.size(), message.data(), message.size(), 1));
  ZstdStream z(frame, kDecompressionCap, window);
  StreamBytes in(z);
  return copy_message(in, kOuterFields);
}

struct Case {
  const char* what;
  std::string message;
  std::string copy;
  std::vector<std::string> held;  // the records held apart, in order
};

TEST(StreamedCopy, CutsWhatTheTablesMark) {
  const std::string big = text(300, 'a');
  const std::string part = text(40, 'k');
  const std::string inner = record(1, big) + "\x10\x05";
  // A length rewritten keeps its width: 300 and 305 take two bytes.
  const std::string cut_inner = record(1, big.substr(0, 16), 2) + "\x10\x05";
  const std::vector<Case> cases = {
      {"two levels", record(1, "h") + record(2, inner) + record(3, "short") + record(3, part) + record(1, "t"),
       record(1, "h") + record(2, cut_inner, 2) + record(3, "short") + record(3, part.substr(0, 16)) + record(1, "t"),
       {big, "short", part}},
      // A walked record twice, each read on its own: places of the second
      // come after the first's.
      {"repeated", record(2, inner) + record(2, record(1, part)),
       record(2, cut_inner, 2) + record(2, record(1, part.substr(0, 16))), {big, part}},
      // Overlong lengths, walked into and held apart, stay as long.
      {"overlong lengths", record(2, record(1, part, 6) + "\x10\x05", 3) + record(3, "", 10),
       record(2, record(1, part.substr(0, 16), 6) + "\x10\x05", 3) + record(3, "", 10), {part, ""}},
      // Marked numbers under other wire types are not records.
      {"other wire types", "\x10\x07\x19" + std::string(8, 'x') + record(3, "p"),
       "\x10\x07\x19" + std::string(8, 'x') + record(3, "p"), {"p"}},
      // The stream ends inside a walked record: its key and length alone.
      {"cut short", record(3, part) + record(2, inner).substr(0, 20), record(3, part.substr(0, 16)) + record(2, inner).substr(0, 3),
       {part}},
      // A group is left to the reader: the rest is copied as it stands.
      {"group", "\x0b" + record(3, part), "\x0b" + record(3, part), {}},
  };
  for (const Case& c : cases) {
    for (std::size_t window : {std::size_t{1}, std::size_t{5}, kStreamWindow}) {
      const StreamedCopy copy = copy_of(c.message, window);
      EXPECT_EQ(copy.message, c.copy) << c.what << ", window " << window;
      ASSERT_EQ(copy.held.size(), c.held.size()) << c.what;
      for (std::size_t i = 0; i < c.held.size(); ++i) {
        const HeldRecord& r = copy.held[i];
        const std::string& whole = c.held[i];
        EXPECT_EQ(c.message.substr(r.offset, r.size), whole) << c.what << " " << i;
        const std::string_view kept(copy.message.data() + r.at, std::min<std::size_t>(whole.size(), kKept));
        EXPECT_EQ(kept, std::string_view(whole).substr(0, kKept)) << c.what << " " << i;
        EXPECT_EQ(copy.find(kept), &r) << c.what << " " << i;
      }
    }
  }
}

}  // namespace
}  // namespace ov
