// Detection and the one override, both settled once per process.
#include "core/simd/isa.h"

#include <cstdlib>

namespace ov::simd {

std::string_view to_text(Isa isa) {
  switch (isa) {
    case Isa::Avx2: return "avx2";
    case Isa::Avx512: return "avx512";
    case Isa::Baseline: break;
  }
  return "baseline";
}

std::optional<Isa> parse_isa(std::string_view text) {
  for (Isa isa : kIsas) {
    if (text == to_text(isa)) return isa;
  }
  return std::nullopt;
}

bool cpu_runs(Isa isa) {
  switch (isa) {
    case Isa::Baseline: return true;
#if defined(__x86_64__)
    case Isa::Avx2: return __builtin_cpu_supports("avx2");
    case Isa::Avx512:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
#endif
    default: return false;
  }
}

Isa widest_supported() {
  Isa widest = Isa::Baseline;
  for (Isa isa : kIsas) {
    if (cpu_runs(isa)) widest = isa;
  }
  return widest;
}

Isa choose(Isa widest, const char* requested) {
  if (requested == nullptr) return widest;
  const std::optional<Isa> named = parse_isa(requested);
  return named && *named < widest ? *named : widest;
}

Isa active() {
  static const Isa settled = choose(widest_supported(), std::getenv("OV_ISA"));
  return settled;
}

}  // namespace ov::simd
