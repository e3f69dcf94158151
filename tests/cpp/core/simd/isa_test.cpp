#include "core/simd/isa.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace ov::simd {
namespace {

// The override only ever lowers the set: a name above what the processor
// runs, or no name of a set, leaves the widest.
TEST(IsaTest, OverrideOnlyLowers) {
  struct Case {
    Isa widest;
    const char* requested;
    Isa chosen;
  };
  for (const Case& c : {Case{Isa::Avx512, nullptr, Isa::Avx512}, Case{Isa::Avx512, "baseline", Isa::Baseline},
                        Case{Isa::Avx512, "avx2", Isa::Avx2}, Case{Isa::Avx2, "avx512", Isa::Avx2},
                        Case{Isa::Baseline, "avx2", Isa::Baseline}, Case{Isa::Avx2, "AVX2", Isa::Avx2},
                        Case{Isa::Avx2, "", Isa::Avx2}, Case{Isa::Avx2, "sse2", Isa::Avx2}}) {
    EXPECT_EQ(choose(c.widest, c.requested), c.chosen) << to_text(c.widest) << " " << (c.requested ? c.requested : "-");
  }
  for (Isa isa : kIsas) EXPECT_EQ(parse_isa(to_text(isa)), isa);
}

// Only a value that names no set is reported; unset and empty are not set.
TEST(IsaTest, UnknownRequestWarning) {
  const std::string accepted = " (accepted values: baseline, avx2, avx512)\n";
  struct Case {
    const char* requested;
    std::string warning;
  };
  for (const Case& c : {Case{nullptr, ""}, Case{"", ""}, Case{"baseline", ""}, Case{"avx512", ""},
                        Case{"AVX2", "_ov: ignoring unknown OV_ISA value \"AVX2\"" + accepted},
                        Case{"sse2", "_ov: ignoring unknown OV_ISA value \"sse2\"" + accepted},
                        // Kept to one line: control and non-ASCII bytes as \xHH, quotes escaped.
                        Case{"avx2\nq\"\\\xc3\xa9", "_ov: ignoring unknown OV_ISA value \"avx2\\x0aq\\\"\\\\\\xc3\\xa9\"" + accepted},
                        // DEL, the one control byte above the printable ones; '~' just below it is printable.
                        Case{"~\x7f" "1", "_ov: ignoring unknown OV_ISA value \"~\\x7f1\"" + accepted}}) {
    EXPECT_EQ(unknown_request_warning(c.requested), c.warning) << (c.requested ? c.requested : "-");
  }
}

TEST(IsaTest, ActiveIsRunByThisProcessor) {
  EXPECT_TRUE(cpu_runs(Isa::Baseline));
  EXPECT_TRUE(cpu_runs(widest_supported()));
  EXPECT_TRUE(cpu_runs(active()));
  EXPECT_LE(active(), widest_supported());
}

// A kernel family of the tests' own: a baseline and an AVX2 form, none for
// AVX-512 (so its entry holds the AVX2 form), and one left off the list.
int step_baseline(int v) { return v; }
int step_avx2(int v) { return v + 1; }
int step_unlisted(int v) { return v + 2; }
using Step = int (*)(int);
constexpr CompiledFor<Step> kStepSets[] = {{step_baseline, Isa::Baseline}, {step_avx2, Isa::Avx2}};

struct StepEntry {
  Isa isa;
  Step step;
};
// The check a family makes of its table keyed by set.
template <std::size_t N>
constexpr bool holds_its_sets(const StepEntry (&table)[N]) {
  return std::ranges::all_of(table, [](const StepEntry& e) { return holds_widest(e.isa, e.step, kStepSets); });
}

// A table is accepted only when each entry holds the kernel of the widest
// set at or below its own: one that holds a narrower set's kernel, a wider
// one's or one off the list fails to build.
TEST(IsaTest, KernelTablesHoldTheWidestFormOfTheirSet) {
  constexpr StepEntry kRight[] = {{Isa::Baseline, step_baseline}, {Isa::Avx2, step_avx2}, {Isa::Avx512, step_avx2}};
  constexpr StepEntry kBaselineInAvx2[] = {
      {Isa::Baseline, step_baseline}, {Isa::Avx2, step_baseline}, {Isa::Avx512, step_avx2}};
  constexpr StepEntry kBaselineInAvx512[] = {
      {Isa::Baseline, step_baseline}, {Isa::Avx2, step_avx2}, {Isa::Avx512, step_baseline}};
  constexpr StepEntry kAvx2InBaseline[] = {
      {Isa::Baseline, step_avx2}, {Isa::Avx2, step_avx2}, {Isa::Avx512, step_avx2}};
  constexpr StepEntry kUnlisted[] = {
      {Isa::Baseline, step_baseline}, {Isa::Avx2, step_avx2}, {Isa::Avx512, step_unlisted}};
  static_assert(holds_its_sets(kRight));
  static_assert(!holds_its_sets(kBaselineInAvx2));
  static_assert(!holds_its_sets(kBaselineInAvx512));
  static_assert(!holds_its_sets(kAvx2InBaseline));
  static_assert(!holds_its_sets(kUnlisted));
}

}  // namespace
}  // namespace ov::simd
