// The instruction sets the kernels have forms for, and the one place that
// decides which of them this process uses. Every form of a kernel gives the
// same results; only the speed differs. A kernel chooser asks `active()`
// and takes its form for the answer (from a table or a switch that names
// the forms); a test that runs each form asks `cpu_runs` for each of
// `kIsas` and calls the forms itself.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace ov::simd {

// Ordered: each set includes what the ones before it offer.
enum class Isa : std::uint8_t { Baseline, Avx2, Avx512 };

inline constexpr std::array<Isa, 3> kIsas = {Isa::Baseline, Isa::Avx2, Isa::Avx512};

// "baseline", "avx2", "avx512": the names `OV_ISA` takes.
std::string_view to_text(Isa isa);
// The set of one of those names, exactly; none for any other text.
std::optional<Isa> parse_isa(std::string_view text);

// Whether this processor runs the kernels of `isa`: Avx2 needs AVX2; Avx512
// needs AVX-512 F, BW, DQ and VL (together what every AVX-512 kernel uses).
bool cpu_runs(Isa isa);
// The widest set this processor runs.
Isa widest_supported();

// The set `active` settles on: `widest` (what the processor runs), lowered
// to the set `requested` names when it names one; a request above `widest`
// or a text that names no set leaves `widest`, so that no kernel is ever
// chosen that the processor cannot run.
Isa choose(Isa widest, const char* requested);

// The set every kernel chooser uses: `choose(widest_supported(),
// getenv("OV_ISA"))`, settled at the first call and the same for the rest of
// the process (tests and benchmarks set OV_ISA before the module loads).
Isa active();

}  // namespace ov::simd
