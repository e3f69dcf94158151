// Detection and the one override, both settled once per process.
#include "core/simd/isa.h"

#include <cstdio>
#include <cstdlib>

namespace ov::simd {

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
// Every feature of a set's list (isa.h), the same list its kernels'
// target attribute names.
#define OV_CPU_HAS(feature) __builtin_cpu_supports(#feature)
#define OV_AND_CPU_HAS(feature) &&__builtin_cpu_supports(#feature)
    case Isa::Avx2: return OV_ISA_AVX2_FEATURES(OV_CPU_HAS, OV_AND_CPU_HAS);
    case Isa::Avx512: return OV_ISA_AVX512_FEATURES(OV_CPU_HAS, OV_AND_CPU_HAS);
#undef OV_CPU_HAS
#undef OV_AND_CPU_HAS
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

std::string unknown_request_warning(const char* requested) {
  if (requested == nullptr || *requested == '\0' || parse_isa(requested)) return {};
  std::string out = "_ov: ignoring unknown OV_ISA value \"";
  // Bytes outside printable ASCII (a newline, an escape sequence) are
  // written as \xHH, and quotes and backslashes escaped, so that the
  // warning stays one line whatever the variable holds.
  for (const char* c = requested; *c != '\0'; ++c) {
    const auto byte = static_cast<unsigned char>(*c);
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += static_cast<char>(byte);
    } else if (byte < 0x20 || byte >= 0x7F) {
      constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += static_cast<char>(byte);
    }
  }
  out += "\" (accepted values:";
  for (Isa isa : kIsas) {
    out += isa == kIsas.front() ? " " : ", ";
    out += to_text(isa);
  }
  out += ")\n";
  return out;
}

Isa active() {
  // (A function's static is set once, even when threads race to the first
  // call: the warning is written once per process.)
  static const Isa settled = [] {
    const char* requested = std::getenv("OV_ISA");
    const std::string warning = unknown_request_warning(requested);
    if (!warning.empty()) std::fputs(warning.c_str(), stderr);
    return choose(widest_supported(), requested);
  }();
  return settled;
}

}  // namespace ov::simd
