// SipHash-1-3 (one compression round per 8-byte word, three finalisation
// rounds, 64-bit output): the streaming state machine behind SipHasher13 and
// the one-shot siphash13, which must agree byte for byte. Bytes are read as
// little-endian words whatever the host order, so hashes are the same on
// every machine.
#include "core/util/siphash.h"

#include <bit>
#include <cstring>

namespace ov {

namespace {

inline void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
  v0 += v1;
  v1 = std::rotl(v1, 13);
  v1 ^= v0;
  v0 = std::rotl(v0, 32);
  v2 += v3;
  v3 = std::rotl(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = std::rotl(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = std::rotl(v1, 17);
  v1 ^= v2;
  v2 = std::rotl(v2, 32);
}

inline std::uint64_t load_le64(const unsigned char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}

inline std::uint64_t load_le32(const unsigned char* p) {
  std::uint32_t w;
  std::memcpy(&w, p, 4);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap32(w);
  return w;
}

}  // namespace

SipHasher13::SipHasher13(std::uint64_t k0, std::uint64_t k1)
    : v0_(k0 ^ 0x736f6d6570736575ULL),
      v1_(k1 ^ 0x646f72616e646f6dULL),
      v2_(k0 ^ 0x6c7967656e657261ULL),
      v3_(k1 ^ 0x7465646279746573ULL) {}

void SipHasher13::write(const void* data, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  length_ += size;
  auto compress = [this](std::uint64_t m) {
    v3_ ^= m;
    sip_round(v0_, v1_, v2_, v3_);
    v0_ ^= m;
  };
  // Top up the pending word first, so that pieces hash as their concatenation.
  if (ntail_ != 0) {
    while (ntail_ < 8 && size != 0) {
      tail_ |= std::uint64_t{*p} << (8 * ntail_);
      ++ntail_;
      ++p;
      --size;
    }
    if (ntail_ < 8) return;
    compress(tail_);
    tail_ = 0;
    ntail_ = 0;
  }
  for (; size >= 8; p += 8, size -= 8) compress(load_le64(p));
  for (; size != 0; ++p, --size) {
    tail_ |= std::uint64_t{*p} << (8 * ntail_);
    ++ntail_;
  }
}

void SipHasher13::write_u64(std::uint64_t v) {
  unsigned char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(v >> (8 * i));
  write(bytes, 8);
}

std::uint64_t SipHasher13::finish() const {
  // Works on copies: the hasher may go on taking bytes afterwards.
  std::uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
  // Only the low byte of the length enters the last word.
  const std::uint64_t b = (length_ << 56) | tail_;
  v3 ^= b;
  sip_round(v0, v1, v2, v3);
  v0 ^= b;
  v2 ^= 0xff;
  sip_round(v0, v1, v2, v3);
  sip_round(v0, v1, v2, v3);
  sip_round(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

// One pass over whole words with the state in registers: the same hash as a
// SipHasher13 fed the bytes at once, without its buffering. Map indexes hash
// every name through here, so short inputs are what it is tuned for.
std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::string_view bytes) {
  std::uint64_t v0 = k0 ^ 0x736f6d6570736575ULL;
  std::uint64_t v1 = k1 ^ 0x646f72616e646f6dULL;
  std::uint64_t v2 = k0 ^ 0x6c7967656e657261ULL;
  std::uint64_t v3 = k1 ^ 0x7465646279746573ULL;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  for (const unsigned char* end = p + (n & ~std::size_t{7}); p != end; p += 8) {
    const std::uint64_t m = load_le64(p);
    v3 ^= m;
    sip_round(v0, v1, v2, v3);
    v0 ^= m;
  }
  // The last 0-7 bytes, little-endian, under the low byte of the length.
  const std::size_t left = n & 7;
  std::uint64_t tail = 0;
  if (left >= 4) {
    // Two overlapping 4-byte reads; shared bytes land on the same bits.
    tail = load_le32(p) | (load_le32(p + left - 4) << (8 * (left - 4)));
  } else if (left != 0) {
    tail = std::uint64_t{p[0]} | (std::uint64_t{p[left / 2]} << (8 * (left / 2))) |
           (std::uint64_t{p[left - 1]} << (8 * (left - 1)));
  }
  const std::uint64_t b = (static_cast<std::uint64_t>(n) << 56) | tail;
  v3 ^= b;
  sip_round(v0, v1, v2, v3);
  v0 ^= b;
  v2 ^= 0xff;
  sip_round(v0, v1, v2, v3);
  sip_round(v0, v1, v2, v3);
  sip_round(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

}  // namespace ov
