// Tests of SipHash-1-3: known hashes (CPython's bytes hash, which is
// SipHash-1-3, for the zero key and for a derived non-zero key; the reference
// vectors for key 00..0f) and the streaming contract of SipHasher13.
#include "core/util/siphash.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace ov {
namespace {

using namespace std::string_literals;

struct KnownHash {
  std::string input;
  std::uint64_t zero_key;  // key (0, 0)
  std::uint64_t seeded;    // key (kSeededK0, kSeededK1)
};

// The key CPython derives for PYTHONHASHSEED=12345: two unrelated halves with
// high bits set, unlike the small reference key.
constexpr std::uint64_t kSeededK0 = 0x25556dc46dc3dca0ULL;
constexpr std::uint64_t kSeededK1 = 0xfc3ee4dbd06f6c90ULL;

std::string bytes_0_to_255() {
  std::string s;
  for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(i));
  return s;
}

// Lengths around the 8-byte word boundary, NUL and 0xff bytes (the tail is
// assembled from unsigned bytes), and a long input.
const KnownHash kKnownHashes[] = {
    {"a", 0x407448d2b89b1813ULL, 0x83a33d688c5cf68fULL},
    {"abc", 0xc03bc3a0042630f2ULL, 0x291cb018e04e0d94ULL},
    {"abcdefg", 0x6db12aae9070f506ULL, 0x555571eeff658e40ULL},
    {"abcdefgh", 0x3f7b849c0b8e35eaULL, 0x17059dcb47eb5a21ULL},
    {"abcdefghi", 0xf89b34a3d11eb6e5ULL, 0xa92684ee643fd89aULL},
    {"0123456789abcde", 0x26f4d862282d8fcbULL, 0xceb05b6fad34d3b0ULL},
    {"0123456789abcdef", 0x1d42b30f7e060c24ULL, 0x22dd189224bc9f96ULL},
    {"0123456789abcdefg", 0x3323a4f8b8d9776bULL, 0xdc0103967673f7b1ULL},
    {"\0"s, 0x68a914128e01e473ULL, 0xddb5fc492fbdf63aULL},
    {std::string(8, '\0'), 0xbd60acb658c79e45ULL, 0xe0c00e9ccd5b4660ULL},
    {std::string(9, '\xff'), 0xe271c8ef95f59694ULL, 0x66eadb697096a386ULL},
    {bytes_0_to_255(), 0x31ae646afba70308ULL, 0x7f44c191c4004df9ULL},
};

TEST(SipHash13, MatchesKnownHashes) {
  for (const KnownHash& c : kKnownHashes) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    EXPECT_EQ(siphash13(0, 0, c.input), c.zero_key);
    EXPECT_EQ(siphash13(kSeededK0, kSeededK1, c.input), c.seeded);
  }
}

// SipHash-1-3 of bytes 00, 01, ..., n-1 under key 00..0f, for n = 0..63, read
// as little-endian numbers.
constexpr std::array<std::uint64_t, 64> kReferenceVectors = {
    0xabac0158050fc4dcULL, 0xc9f49bf37d57ca93ULL, 0x82cb9b024dc7d44dULL, 0x8bf80ab8e7ddf7fbULL,
    0xcf75576088d38328ULL, 0xdef9d52f49533b67ULL, 0xc50d2b50c59f22a7ULL, 0xd3927d989bb11140ULL,
    0x369095118d299a8eULL, 0x25a48eb36c063de4ULL, 0x79de85ee92ff097fULL, 0x70c118c1f94dc352ULL,
    0x78a384b157b4d9a2ULL, 0x306f760c1229ffa7ULL, 0x605aa111c0f95d34ULL, 0xd320d86d2a519956ULL,
    0xcc4fdd1a7d908b66ULL, 0x9cf2689063dbd80cULL, 0x8ffc389cb473e63eULL, 0xf21f9de58d297d1cULL,
    0xc0dc2f46a6cce040ULL, 0xb992abfe2b45f844ULL, 0x7ffe7b9ba320872eULL, 0x525a0e7fdae6c123ULL,
    0xf464aeb267349c8cULL, 0x45cd5928705b0979ULL, 0x3a3e35e3ca9913a5ULL, 0xa91dc74e4ade3b35ULL,
    0xfb0bed02ef6cd00dULL, 0x88d93cb44ab1e1f4ULL, 0x540f11d643c5e663ULL, 0x2370dd1f8c21d1bcULL,
    0x81157b6c16a7b60dULL, 0x4d54b9e57a8ff9bfULL, 0x759f12781f2a753eULL, 0xcea1a3bebf186b91ULL,
    0x2cf508d3ada26206ULL, 0xb6101c2da3c33057ULL, 0xb3f47496ae3a36a1ULL, 0x626b57547b108392ULL,
    0xc1d2363299e41531ULL, 0x667cc1923f1ad944ULL, 0x65704ffec8138825ULL, 0x24f280d1c28949a6ULL,
    0xc2ca1cedfaf8876bULL, 0xc2164bfc9f042196ULL, 0xa16e9c9368b1d623ULL, 0x49fb169c8b5114fdULL,
    0x9f3143f8df074c46ULL, 0xc6fdaf2412cc86b3ULL, 0x7eaf49d10a52098fULL, 0x1cf313559d292f9aULL,
    0xc44a30dda2f41f12ULL, 0x36fae98943a71ed0ULL, 0x318fb34c73f0bce6ULL, 0xa27abf3670a7e980ULL,
    0xb4bcc0db243c6d75ULL, 0x23f8d852fdb71513ULL, 0x8f035f4da67d8a08ULL, 0xd89cd0e5b7e8f148ULL,
    0xf6f4e6bcf7a644eeULL, 0xaec59ad80f1837f2ULL, 0xc3b2f6154b6694e0ULL, 0x9d199062b7bbb3a8ULL,
};
constexpr std::uint64_t kReferenceK0 = 0x0706050403020100ULL;
constexpr std::uint64_t kReferenceK1 = 0x0f0e0d0c0b0a0908ULL;

TEST(SipHash13, MatchesReferenceVectors) {
  const std::string all = bytes_0_to_255();
  for (std::size_t n = 0; n < kReferenceVectors.size(); ++n) {
    EXPECT_EQ(siphash13(kReferenceK0, kReferenceK1, std::string_view(all).substr(0, n)), kReferenceVectors[n])
        << "length " << n;
  }
}

TEST(SipHasher13, AnySplitInThreePiecesHashesAsOneShot) {
  // 63 bytes: every split pattern, so pieces end inside, at and across word
  // boundaries, including empty pieces.
  const std::string input = bytes_0_to_255().substr(0, 63);
  const std::uint64_t expected = kReferenceVectors[63];
  for (std::size_t i = 0; i <= input.size(); ++i) {
    for (std::size_t j = i; j <= input.size(); ++j) {
      SipHasher13 h(kReferenceK0, kReferenceK1);
      h.write(std::string_view(input).substr(0, i));
      h.write(std::string_view(input).substr(i, j - i));
      h.write(std::string_view(input).substr(j));
      ASSERT_EQ(h.finish(), expected) << "split at " << i << ", " << j;
    }
  }
  SipHasher13 bytewise(kReferenceK0, kReferenceK1);
  for (char c : input) bytewise.write_u8(static_cast<std::uint8_t>(c));
  EXPECT_EQ(bytewise.finish(), expected);
}

TEST(SipHash13, OneShotAgreesWithStreamingAtEveryLengthAndOffset) {
  // The one-shot form reads its tail with overlapping loads; unaligned starts
  // and high bytes catch a misplaced or sign-extended byte.
  std::string buffer;
  for (int i = 0; i < 300; ++i) buffer.push_back(static_cast<char>((i * 167 + 91) & 0xff));
  for (std::size_t offset = 0; offset < 8; ++offset) {
    for (std::size_t n = 0; offset + n <= buffer.size(); ++n) {
      const std::string_view piece = std::string_view(buffer).substr(offset, n);
      SipHasher13 h(kSeededK0, kSeededK1);
      h.write(piece);
      ASSERT_EQ(siphash13(kSeededK0, kSeededK1, piece), h.finish()) << "offset " << offset << ", length " << n;
    }
  }
}

TEST(SipHasher13, FinishLeavesTheStateUntouched) {
  const std::string input = bytes_0_to_255().substr(0, 40);
  SipHasher13 h(kReferenceK0, kReferenceK1);
  for (std::size_t n = 0; n < input.size(); ++n) {
    // Twice, to catch a finish that alters what a later finish sees.
    ASSERT_EQ(h.finish(), kReferenceVectors[n]) << "after " << n << " bytes";
    ASSERT_EQ(h.finish(), kReferenceVectors[n]) << "after " << n << " bytes";
    h.write_u8(static_cast<std::uint8_t>(input[n]));
  }
}

TEST(SipHasher13, WriteU64IsItsLittleEndianBytes) {
  // After 3 bytes, so the number straddles a word boundary.
  SipHasher13 h(kSeededK0, kSeededK1);
  h.write("xyz");
  h.write_u64(0x0123456789abcdefULL);
  h.write_u64(0xffffffffffffffffULL);
  EXPECT_EQ(h.finish(),
            siphash13(kSeededK0, kSeededK1, "xyz\xef\xcd\xab\x89\x67\x45\x23\x01"s + std::string(8, '\xff')));
}

}  // namespace
}  // namespace ov
