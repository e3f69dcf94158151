// SipHash-1-3: the content hashes of the system (zero key) and the seeded
// hashing of untrusted keys in hash maps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ov {

// Streaming hasher: bytes written in several calls hash as their concatenation.
class SipHasher13 {
 public:
  explicit SipHasher13(std::uint64_t k0 = 0, std::uint64_t k1 = 0);
  void write(const void* data, std::size_t size);
  void write(std::string_view bytes) { write(bytes.data(), bytes.size()); }
  void write_u8(std::uint8_t v) { write(&v, 1); }
  // Little-endian bytes of the number.
  void write_u64(std::uint64_t v);
  // The hash of everything written so far; the hasher stays usable.
  std::uint64_t finish() const;

 private:
  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;     // pending bytes, little-endian
  std::size_t ntail_ = 0;      // how many bytes `tail_` holds
  std::uint64_t length_ = 0;   // total bytes written
};

std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::string_view bytes);

}  // namespace ov
