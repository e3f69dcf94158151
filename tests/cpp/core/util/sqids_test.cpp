// Tests of the Sqids encoder against ids produced by the reference encoder
// (Python package sqids, default settings): digit-count boundaries, the full
// uint64 range, lists, and ids that the blocklist sends to regeneration.
#include "core/util/sqids.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ov {
namespace {

struct SqidsCase {
  const char* name;
  std::vector<std::uint64_t> numbers;
  const char* id;
};

constexpr std::uint64_t kMax = 0xFFFFFFFFFFFFFFFFULL;

// Numbers are written in base 61 (the alphabet less the separator), so 60,
// 61, 3720 and 3721 are where the digit count changes.
const SqidsCase kPlainCases[] = {
    {"single smallest", {0}, "bM"},
    {"single", {1}, "Uk"},
    {"last one-digit value", {60}, "cc"},
    {"first two-digit value", {61}, "Ukp"},
    {"alphabet size", {62}, "bnn"},
    {"last two-digit value", {3720}, "bbb"},
    {"first three-digit value", {3721}, "Ukpp"},
    {"signed max", {9223372036854775807ULL}, "AqkYhRmbHpEX"},
    {"above signed max", {9223372036854775808ULL}, "pXFNc5r689z6"},
    {"max", {kMax}, "eIkvoXH40Lmd"},
    {"zeros", {0, 0}, "SvIz"},
    {"many zeros", {0, 0, 0, 0, 0}, "4JOuloIsr6"},
    {"ascending", {1, 2, 3}, "86Rf07"},
    {"ten numbers", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, "hwB5vcCxfAyBnVKMtAaV"},
    {"max repeated", {kMax, kMax, kMax}, "IkOKAlxj2d5BvRV9kUcHteAEBXYo7cSv1V8R"},
    {"mixed", {0, kMax, 1, 4294967296ULL, 61}, "c2utFyB8QJAZN1ajwhhv3XoMaS"},
    {"random 0",
     {2789245159971548692ULL, 16087965842116770916ULL, 3124474298094994190ULL, 322157596, 163, 1930161564},
     "VnRzNve7ILPKXj0Dh8DTj2jSmGkA5GkidJEiUoxtciyx3eS1N8ZA"},
    {"random 1", {162, 12568073944161868743ULL}, "L5lpuEfQV39Fp0V"},
    {"random 2", {3614832019ULL, 349893735, 647428185899519925ULL}, "JSuSgT2ayLWK5EF1p1U1klNM"},
    {"random 3", {97}, "ars"},
};

// Each comment gives the first attempt and the word in it.
const SqidsCase kBlocklistCases[] = {
    // "CocK": "cock", matched whatever the case.
    {"word anywhere, mixed case", {15583}, "rxzk"},
    // "M1st": a word with a digit that is the whole id.
    {"digit word as the whole id", {21606}, "ZTAa"},
    // "ch1nKtg": "ch1nk" at the start.
    {"digit word at the start", {3053179954ULL}, "zETMka6"},
    // "izBC1It": "c1it" at the end.
    {"digit word at the end", {1825767808ULL}, "lNhrTSa"},
    // "wGDStE7Q8SmVfUE5SeXYymA1" holds "sexy", the second attempt
    // "jFiCaY15sCvHwG3HqwDPJkIy" holds "fica".
    {"two regenerations", {1995789177650133034ULL, 12190516117960844073ULL}, "B9lrJ2TKArIgjKOHIDuvXUCq"},
    // "cum" inside: a 3-letter word blocks only an id that is exactly the word.
    {"three-letter word inside a longer id", {4608}, "PcUM"},
    // "f1ga" inside: a word with a digit blocks only at an end.
    {"digit word in the middle", {13820489813152378521ULL}, "CwF1gAVF9CQ1"},
};

void expect_ids(std::span<const SqidsCase> cases) {
  for (const SqidsCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string> id = sqids_encode(c.numbers);
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(*id, c.id);
  }
}

TEST(Sqids, EmptyListIsEmptyId) {
  const std::optional<std::string> id = sqids_encode({});
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(*id, "");
}

TEST(Sqids, MatchesReferenceIds) { expect_ids(kPlainCases); }

TEST(Sqids, BlocklistRegeneratesExactlyWhenTheReferenceDoes) { expect_ids(kBlocklistCases); }

}  // namespace
}  // namespace ov
