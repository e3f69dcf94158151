// Runs in a process of its own: it replaces the global allocation functions
// to count what a decoding asks for.
//
// An environment message names variable ids; the ids left unused below the
// highest are bounded by the message's size, and the decoder's direct table
// of ids is bounded with them. Ids on both sides of that edge, and ids far
// beyond it that a handful of bytes can name, cost memory in proportion to
// the message, not to the id: the decoding is refused (or read) asking for
// a few KiB. Without the bound, 10 bytes naming the id 2^32 - 2 ask for a
// table of 16 GiB before the same refusal.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "serializer/versions/v0/environment.h"
#include "serializer/versions/v1/environment.h"

namespace {

// While counting: the bytes asked for in all, and the largest request. A
// request above the cap is refused without being made (and recorded), so a
// decoding that would ask for gigabytes fails here at once.
bool g_counting = false;
std::size_t g_asked = 0;
std::size_t g_largest = 0;
constexpr std::size_t kCap = std::size_t{64} << 20;

void* allocate(std::size_t size, std::size_t align) {
  if (g_counting) {
    g_asked += size;
    g_largest = std::max(g_largest, size);
    if (size > kCap) throw std::bad_alloc();
  }
  if (size == 0) size = 1;
  void* p = align <= alignof(std::max_align_t) ? std::malloc(size)
                                               : std::aligned_alloc(align, (size + align - 1) / align * align);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size, alignof(std::max_align_t)); }
void* operator new(std::size_t size, std::align_val_t align) { return allocate(size, static_cast<std::size_t>(align)); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace ov {
namespace {

// A message of one binary variable "x" at `id`: the packed id list (field
// 3) and the name list (field 7), alike in both layouts.
std::string one_variable_at(std::uint32_t id) {
  std::string varint;
  for (std::uint64_t v = id; ; v >>= 7) {
    if (v < 0x80) {
      varint.push_back(static_cast<char>(v));
      break;
    }
    varint.push_back(static_cast<char>((v & 0x7F) | 0x80));
  }
  return std::string{0x1A, static_cast<char>(varint.size())} + varint + std::string{0x3A, 0x01, 'x'};
}

struct Case {
  const char* what;
  std::uint32_t id;
  const char* refusal;  // null: read
};

// A message with a one-byte id is 6 bytes: it backs the ids below 1 + 6.
const Case kCases[] = {
    {"the highest id it backs", 6, nullptr},
    {"one past it", 7, "variable ids leave 7 ids below 8 unused, more than the 6 bytes of the message back"},
    {"2^20", 1u << 20, "variable ids leave 1048576 ids below 1048577 unused, more than the 8 bytes of the message back"},
    {"2^32 - 2", 0xFFFFFFFEu,
     "variable ids leave 4294967294 ids below 4294967295 unused, more than the 10 bytes of the message back"},
    {"2^32 - 1", 0xFFFFFFFFu,
     "variable ids leave 4294967295 ids below 4294967296 unused, more than the 10 bytes of the message back"},
};

TEST(EnvironmentDecodeCost, IdsCostWhatTheMessageBacks) {
  for (bool v1 : {false, true}) {
    for (const Case& c : kCases) {
      const std::string message = one_variable_at(c.id);
      g_asked = 0;
      g_largest = 0;
      bool refused_allocation = false;
      g_counting = true;
      try {
        auto r = v1 ? decode_environment_v1(message) : SerEnvironment::decode_v0(message);
        g_counting = false;
        if (c.refusal == nullptr) {
          EXPECT_TRUE(r.ok()) << c.what << ": " << r.error().message();
        } else {
          ASSERT_FALSE(r.ok()) << c.what;
          EXPECT_EQ(r.error().message(), std::string("decoding failed: ") + c.refusal);
        }
      } catch (const std::bad_alloc&) {
        g_counting = false;
        refused_allocation = true;
      }
      const char* layout = v1 ? "layout 1, " : "layout 0, ";
      EXPECT_FALSE(refused_allocation) << layout << c.what << ": asked for " << g_largest << " bytes at once";
      // The environment, its name index and the table of a few ids: a few
      // KiB whatever the id.
      EXPECT_LE(g_asked, std::size_t{4} << 10) << layout << c.what;
    }
  }
}

}  // namespace
}  // namespace ov
