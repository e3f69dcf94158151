// Runs in a process of its own: it replaces the global allocation functions
// to follow the bytes a decoding holds at once.
//
// The streamed model decode reads each left side into a buffer of its own.
// The side's size is known from the first pass, which read all of it: held
// at that size, a side of 8 MiB costs 8 MiB; grown by appending, its buffer
// would reach 16 MiB and hold 24 MiB while it moves.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <variant>

#include "serializer/envelope.h"
#include "serializer/model.h"
#include "serializer/streamed_model.h"
#include "serializer/wire/writer.h"

namespace {

// While counting: the bytes allocated and not yet freed, and their most.
bool g_counting = false;
std::int64_t g_live = 0;
std::int64_t g_peak = 0;

void* allocate(std::size_t size, std::size_t align) {
  if (size == 0) size = 1;
  void* p = align <= alignof(std::max_align_t) ? std::malloc(size)
                                               : std::aligned_alloc(align, (size + align - 1) / align * align);
  if (p == nullptr) throw std::bad_alloc();
  if (g_counting) {
    g_live += static_cast<std::int64_t>(malloc_usable_size(p));
    g_peak = std::max(g_peak, g_live);
  }
  return p;
}

void release(void* p) {
  if (p == nullptr) return;
  if (g_counting) g_live -= static_cast<std::int64_t>(malloc_usable_size(p));
  std::free(p);
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size, alignof(std::max_align_t)); }
void* operator new(std::size_t size, std::align_val_t align) { return allocate(size, static_cast<std::size_t>(align)); }
void operator delete(void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }

namespace ov {
namespace {

std::string varint(std::uint64_t v) {
  std::uint8_t raw[10];
  std::uint8_t* end = raw;
  wire::put_varint(end, v);
  return std::string(reinterpret_cast<const char*>(raw), static_cast<std::size_t>(end - raw));
}

std::string record(int key, const std::string& content) {
  return std::string(1, static_cast<char>(key)) + varint(content.size()) + content;
}

TEST(StreamedSideCost, ASideIsHeldAtItsSize) {
  // Just past a power of two, where growth by doubling overshoots most. The
  // side is one field the expression reader skips, so the model decoded
  // from it holds next to nothing.
  constexpr std::size_t kSide = (std::size_t{8} << 20) + 1000;
  SerModel m;
  m.constraints = record(0x0A, record(0x7A, std::string(kSide, '\0'))) + record(0x12, std::string(8, '\0')) +
                  record(0x1A, std::string(1, '\0')) + record(0x22, "c");
  m.sense = "Minimize";
  const std::string blob = encode_blob(m.encode_to_vec(), 0, true, 1).value();
  const std::string frame(read_stored_message(blob).data);

  g_live = 0;
  g_peak = 0;
  g_counting = true;
  {
    auto decoded = decode_model_frame(frame);
    ASSERT_TRUE(decoded.ok());
    const Model& model = *decoded;
    EXPECT_EQ(model.constraints().size(), 1u);
  }
  g_counting = false;
  // The side, one decompression window and the copy of the rest.
  EXPECT_LE(g_peak, static_cast<std::int64_t>(kSide + (std::size_t{1} << 20)));
}

}  // namespace
}  // namespace ov
