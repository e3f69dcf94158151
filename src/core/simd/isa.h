// The instruction sets the kernels have forms for, and the one place that
// decides which of them this process uses. Every form of a kernel gives the
// same results; only the speed differs. A kernel chooser asks `active()`
// and takes its form for the answer from its family's table, keyed by the
// set (core/util/keyed_table.h); a test that runs each form asks `cpu_runs`
// for each of `kIsas` and calls the forms itself. The kernels of a set are
// compiled with its target macro (`OV_TARGET_AVX2`, `OV_TARGET_AVX512`),
// from the same list of features the detection checks, and listed with
// that set (`CompiledFor`), so that each entry of the family's table is
// checked to hold its own set's kernels.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ov::simd {

// Ordered: each set includes what the ones before it offer.
enum class Isa : std::uint8_t { Baseline, Avx2, Avx512 };

inline constexpr std::array<Isa, 3> kIsas = {Isa::Baseline, Isa::Avx2, Isa::Avx512};

// "baseline", "avx2", "avx512": the names `OV_ISA` takes.
constexpr std::string_view to_text(Isa isa) {
  switch (isa) {
    case Isa::Avx2: return "avx2";
    case Isa::Avx512: return "avx512";
    case Isa::Baseline: break;
  }
  return "baseline";
}
// The set of one of those names, exactly; none for any other text.
std::optional<Isa> parse_isa(std::string_view text);

// Whether this processor runs the kernels of `isa`: it has every feature of
// the set's list below, the features its kernels are compiled for.
bool cpu_runs(Isa isa);
// The widest set this processor runs.
Isa widest_supported();

// The set `active` settles on: `widest` (what the processor runs), lowered
// to the set `requested` names when it names one; a request above `widest`
// or a text that names no set leaves `widest`, so that no kernel is ever
// chosen that the processor cannot run.
Isa choose(Isa widest, const char* requested);

// The line `active` writes to the error stream when OV_ISA is `requested`:
// for a value that names no set, the value and the names it takes; nothing
// (an empty text) when it is unset, empty or a set's name.
std::string unknown_request_warning(const char* requested);

// The set every kernel chooser uses: `choose(widest_supported(),
// getenv("OV_ISA"))`, settled at the first call and the same for the rest of
// the process (tests and benchmarks set OV_ISA before the module loads). The
// first call writes `unknown_request_warning` to the error stream, so an
// unknown value is reported once per process.
Isa active();

// A kernel and the set it is compiled for. A family lists its kernels so,
// one list per kind of kernel beside their definitions, and checks its
// table keyed by set against the lists at compile time: an entry that
// holds another set's kernel then fails to build, instead of running under
// the entry's name a form other than the one the name says (every form
// gives the same results, so no test of results could tell).
template <class Kernel>
struct CompiledFor {
  Kernel kernel;
  Isa isa;
};

// The set `list` gives for `kernel` (Baseline for a kernel it does not
// list, which `holds_widest` refuses).
template <class Kernel, std::size_t N>
constexpr Isa compiled_for(Kernel kernel, const CompiledFor<Kernel> (&list)[N]) {
  for (const CompiledFor<Kernel>& k : list) {
    if (k.kernel == kernel) return k.isa;
  }
  return Isa::Baseline;
}

// Whether `kernel`, a table's entry for `isa`, is the kernel `list` has for
// the widest set at or below `isa`: the one each set runs.
// (By index, not by pointer: under the sanitizers GCC does not hold a
// pointer into an inline list non-null in a constant expression.)
template <class Kernel, std::size_t N>
constexpr bool holds_widest(Isa isa, Kernel kernel, const CompiledFor<Kernel> (&list)[N]) {
  std::size_t widest = N;
  for (std::size_t k = 0; k < N; ++k) {
    if (list[k].isa <= isa && (widest == N || list[k].isa > list[widest].isa)) widest = k;
  }
  return widest < N && list[widest].kernel == kernel;
}

}  // namespace ov::simd

// The features of each set, one list per set that both the detector
// (`cpu_runs`) and the kernels' target attribute read, so that no kernel is
// compiled for a feature the detector does not check. A list is
// `first(feature) more(feature)...` (a target text takes no leading comma),
// and each set's list begins with the one below it: each set includes what
// the ones before it offer (AVX-512 F alone would already let the compiler
// use AVX2).
// - AVX2: 256-bit integer and double vectors (the compiler adds the AVX and
//   SSE it implies, which every AVX2 processor has).
// - AVX-512: F (512-bit vectors and masks), BW (byte masks and byte
//   compares), DQ (64-bit multiplies and conversions, byte mask moves) and
//   VL (those on 128- and 256-bit vectors). (F implies FMA, which every
//   AVX-512 processor has; the build never fuses a product and a sum.)
#define OV_ISA_AVX2_FEATURES(first, more) first(avx2)
#define OV_ISA_AVX512_FEATURES(first, more) \
  OV_ISA_AVX2_FEATURES(first, more) more(avx512f) more(avx512bw) more(avx512dq) more(avx512vl)

#define OV_ISA_FIRST_TEXT(feature) #feature
#define OV_ISA_MORE_TEXT(feature) "," #feature

// The attribute every kernel of a set is compiled with ("avx2", and
// "avx2,avx512f,avx512bw,avx512dq,avx512vl").
#if defined(__x86_64__)
#define OV_TARGET_AVX2 __attribute__((target(OV_ISA_AVX2_FEATURES(OV_ISA_FIRST_TEXT, OV_ISA_MORE_TEXT))))
#define OV_TARGET_AVX512 __attribute__((target(OV_ISA_AVX512_FEATURES(OV_ISA_FIRST_TEXT, OV_ISA_MORE_TEXT))))
#endif
