// Writing and reading `SerSolution` in layout version 1.
#include "serializer/versions/v1/solution.h"

#include "serializer/utils.h"
#include "serializer/versions/v0/timing.h"
#include "serializer/wire/reader.h"
#include "serializer/wire/writer.h"

namespace ov {
namespace {

using serializer_utils::checked_mul;
using serializer_utils::expand_bits;
using serializer_utils::pack_bits;

constexpr std::string_view kMessage = "SerSolution";

// The sample-major bits of a flag map, its names in the map's order.
void write_flags(const FlagMap& flags, std::uint64_t num_samples, std::uint64_t& count,
                 std::vector<std::string>& names, std::string& bits_out) {
  count = flags.size();
  const auto cells = checked_mul(num_samples, count);
  if (!cells) fail("flag table exceeds 64 bits");
  std::vector<std::uint8_t> bits(static_cast<std::size_t>(*cells), 0);
  std::size_t i = 0;
  for (const auto& entry : flags) {
    names.push_back(entry.key);
    if (entry.value.size() > num_samples) fail_index(static_cast<std::size_t>(num_samples), entry.value.size() - 1);
    for (std::size_t j = 0; j < entry.value.size(); ++j) bits[j * count + i] = entry.value[j];
    ++i;
  }
  bits_out = pack_bits(bits);
}

std::size_t strings_size(std::uint32_t field, const std::vector<std::string>& v) {
  std::size_t n = 0;
  for (const auto& s : v) n += wire::record_size(field, s.size());
  return n;
}

Status read_flags(const std::string& bits, std::uint64_t num_samples, std::uint64_t count,
                  const std::vector<std::string>& stored_names, const std::vector<std::string>* fallback_names,
                  bool numbered, FlagMap& out) {
  if (count == 0) return ok_status();
  const auto cells = checked_mul(num_samples, count);
  std::vector<std::uint8_t> flat = expand_bits(bits, cells.value_or(UINT64_MAX));
  const std::size_t rows = flat.size() / count;
  // A solution without samples still lists its flag names, each with an empty
  // list: they are kept, so that writing the decoded solution again gives the
  // same message. Only names the message holds are used then, since no bits
  // back generated ones.
  if (rows == 0 && (num_samples != 0 || (stored_names.empty() && numbered))) return ok_status();
  // With rows, count <= 8 * bits.size(), so the generated names are backed.
  std::vector<std::string> generated;
  const std::vector<std::string>* names = &stored_names;
  if (stored_names.empty()) {
    if (numbered) {
      for (std::uint64_t i = 0; i < count; ++i) generated.push_back("c" + std::to_string(i));
      names = &generated;
    } else {
      names = fallback_names;
    }
  }
  const std::size_t used = static_cast<std::size_t>(std::min<std::uint64_t>(count, names->size()));
  for (std::size_t i = 0; i < used; ++i) {
    if (!out.insert((*names)[i], FlagList{}).second) {
      return wire::decoding_error("duplicate flag name: '" + (*names)[i] + "'");
    }
  }
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t i = 0; i < used; ++i) out.at_index(i).value.push_back(flat[r * count + i] != 0);
  }
  return ok_status();
}

}  // namespace

SerSolution SerSolution::from_solution(const Solution& s) {
  SerSolution m;
  m.num_samples = s.num_samples();
  m.variable_names = s.variable_names();
  m.sense = std::string(to_text(s.sense));
  if (s.timing) m.timing = SerTiming::from_timing(*s.timing).encode_to_vec();
  m.counts = s.counts;
  if (s.obj_values) m.obj_values = *s.obj_values;
  if (s.raw_energies) m.raw_energies = *s.raw_energies;
  std::vector<std::uint8_t> bin_bits;
  std::vector<std::uint8_t> spin_bits;
  for (const auto& entry : s.samples) {
    const SampleColumn& col = entry.value;
    m.sample_types.push_back(static_cast<char>(serializer_utils::kind_code(col.kind())));
    switch (col.kind()) {
      case ColumnKind::Binary:
        ++m.n_bins;
        for (std::uint8_t v : col.to_binary_values()) bin_bits.push_back(v == 1);
        break;
      case ColumnKind::Spin:
        ++m.n_spins;
        for (std::int8_t v : col.to_spin_values()) spin_bits.push_back(v == -1);
        break;
      case ColumnKind::Integer: {
        auto v = col.to_integer_values();
        m.ints.insert(m.ints.end(), v.begin(), v.end());
        break;
      }
      case ColumnKind::Real:
        m.reals.insert(m.reals.end(), col.values().begin(), col.values().end());
        break;
    }
  }
  m.bins = pack_bits(bin_bits);
  m.spins = pack_bits(spin_bits);
  write_flags(s.constraints, m.num_samples, m.n_constraints, m.constraint_names, m.constraints);
  write_flags(s.variable_bounds, m.num_samples, m.n_variable_bounds, m.variable_bound_names, m.variable_bounds);
  return m;
}

std::string SerSolution::encode_to_vec() const {
  using std::span;
  const std::size_t p10 = wire::varints_payload(span<const std::int64_t>(ints));
  const std::size_t p12 = wire::varints_payload(span<const std::uint64_t>(counts));
  const std::size_t size =
      wire::varint_field_size(1, num_samples) + strings_size(2, variable_names) + wire::bytes_field_size(3, sense.size()) +
      (timing ? wire::record_size(4, timing->size()) : 0) + wire::bytes_field_size(5, sample_types.size()) +
      wire::bytes_field_size(6, bins.size()) + wire::varint_field_size(7, n_bins) +
      wire::bytes_field_size(8, spins.size()) + wire::varint_field_size(9, n_spins) + wire::packed_size(10, p10) +
      wire::packed_size(11, reals.size() * 8) + wire::packed_size(12, p12) +
      wire::packed_size(13, obj_values.size() * 8) + wire::packed_size(14, raw_energies.size() * 8) +
      wire::bytes_field_size(17, constraints.size()) + wire::varint_field_size(18, n_constraints) +
      wire::bytes_field_size(19, variable_bounds.size()) + wire::varint_field_size(20, n_variable_bounds) +
      strings_size(21, constraint_names) + strings_size(22, variable_bound_names);
  wire::WireWriter w(size);
  w.varint_field(1, num_samples);
  for (const auto& n : variable_names) w.record(2, n);
  w.bytes_field(3, sense);
  if (timing) w.record(4, *timing);
  w.bytes_field(5, sample_types);
  w.bytes_field(6, bins);
  w.varint_field(7, n_bins);
  w.bytes_field(8, spins);
  w.varint_field(9, n_spins);
  w.packed_varints(10, span<const std::int64_t>(ints), p10);
  w.packed_f64(11, reals);
  w.packed_varints(12, span<const std::uint64_t>(counts), p12);
  w.packed_f64(13, obj_values);
  w.packed_f64(14, raw_energies);
  w.bytes_field(17, constraints);
  w.varint_field(18, n_constraints);
  w.bytes_field(19, variable_bounds);
  w.varint_field(20, n_variable_bounds);
  for (const auto& n : constraint_names) w.record(21, n);
  for (const auto& n : variable_bound_names) w.record(22, n);
  return std::move(w).finish();
}

namespace serializer_detail {

Status finish_decoded_solution(Solution& s) {
  // Without columns there are no samples to hold the lists against; such a
  // solution keeps what it carries (its counts, say), as the core allows.
  if (!s.samples.empty()) {
    const std::size_t n = s.num_samples();
    auto disagree = [&](std::string_view what, std::size_t len) {
      return wire::decoding_error(std::string(what) + " has " + std::to_string(len) + " entries for " +
                                  std::to_string(n) + " samples");
    };
    if (s.counts.size() != n) return disagree("counts", s.counts.size());
    if (s.obj_values && s.obj_values->size() != n) return disagree("obj_values", s.obj_values->size());
    if (s.raw_energies && s.raw_energies->size() != n) return disagree("raw_energies", s.raw_energies->size());
  }
  if (s.constraints.empty() && s.variable_bounds.empty()) return ok_status();
  const std::size_t n = s.num_samples();
  for (const FlagMap* map : {&s.constraints, &s.variable_bounds}) {
    for (const auto& e : *map) {
      if (e.value.size() != n) {
        return wire::decoding_error("flags of '" + e.key + "' have " + std::to_string(e.value.size()) +
                                    " entries for " + std::to_string(n) + " samples");
      }
    }
  }
  FlagList feasible(n, true);
  for (const FlagMap* map : {&s.constraints, &s.variable_bounds}) {
    for (const auto& e : *map) {
      for (std::size_t i = 0; i < n; ++i) feasible[i] = feasible[i] && e.value[i];
    }
  }
  s.feasible = std::move(feasible);
  return ok_status();
}

}  // namespace serializer_detail

Result<Solution> SerSolution::decode_v1(std::string_view bytes) {
  SerSolution m;
  {
    wire::WireReader r(bytes);
    std::string_view sv;
    while (!r.at_end()) {
      wire::Key key{};
      if (!r.read_key(key)) return r.fail();
      bool ok = true;
      std::string_view field;
      switch (key.field) {
        case 1: field = "num_samples"; ok = r.read_u64(key, m.num_samples); break;
        case 2: field = "variable_names"; ok = r.read_repeated_string(key, m.variable_names); break;
        case 3: field = "sense"; ok = r.read_string(key, m.sense); break;
        case 4:
          field = "timing";
          ok = r.read_bytes(key, sv);
          if (ok) m.timing = std::string(sv);
          break;
        case 5:
          field = "sample_types";
          ok = r.read_bytes(key, sv);
          if (ok) m.sample_types.assign(sv);
          break;
        case 6:
          field = "bins";
          ok = r.read_bytes(key, sv);
          if (ok) m.bins.assign(sv);
          break;
        case 7: field = "n_bins"; ok = r.read_u64(key, m.n_bins); break;
        case 8:
          field = "spins";
          ok = r.read_bytes(key, sv);
          if (ok) m.spins.assign(sv);
          break;
        case 9: field = "n_spins"; ok = r.read_u64(key, m.n_spins); break;
        case 10: field = "ints"; ok = r.read_repeated_i64(key, m.ints); break;
        case 11: field = "reals"; ok = r.read_repeated_f64(key, m.reals); break;
        case 12: field = "counts"; ok = r.read_repeated_u64(key, m.counts); break;
        case 13: field = "obj_values"; ok = r.read_repeated_f64(key, m.obj_values); break;
        case 14: field = "raw_energies"; ok = r.read_repeated_f64(key, m.raw_energies); break;
        case 17:
          field = "constraints";
          ok = r.read_bytes(key, sv);
          if (ok) m.constraints.assign(sv);
          break;
        case 18: field = "n_constraints"; ok = r.read_u64(key, m.n_constraints); break;
        case 19:
          field = "variable_bounds";
          ok = r.read_bytes(key, sv);
          if (ok) m.variable_bounds.assign(sv);
          break;
        case 20: field = "n_variable_bounds"; ok = r.read_u64(key, m.n_variable_bounds); break;
        case 21: field = "constraint_names"; ok = r.read_repeated_string(key, m.constraint_names); break;
        case 22: field = "variable_bound_names"; ok = r.read_repeated_string(key, m.variable_bound_names); break;
        default:
          if (!r.skip(key)) return r.fail();
          continue;
      }
      if (!ok) return r.fail_in(kMessage, field);
    }
  }

  auto sense = parse_sense(m.sense);
  if (!sense) return wire::decoding_error(std::string(EnumParseError::kText));
  Solution s(*sense);
  s.counts = std::move(m.counts);
  if (!m.obj_values.empty()) s.obj_values = std::move(m.obj_values);
  if (!m.raw_energies.empty()) s.raw_energies = std::move(m.raw_energies);
  if (m.timing) {
    OV_TRY(Timing t, SerTiming::decode(*m.timing));
    s.timing = t;
  }

  const std::vector<std::uint8_t> bin_bits =
      expand_bits(m.bins, checked_mul(m.num_samples, m.n_bins).value_or(UINT64_MAX));
  const std::vector<std::uint8_t> spin_bits =
      expand_bits(m.spins, checked_mul(m.num_samples, m.n_spins).value_or(UINT64_MAX));
  std::size_t pos[4] = {0, 0, 0, 0};
  const std::size_t available[4] = {bin_bits.size(), spin_bits.size(), m.ints.size(), m.reals.size()};
  const std::size_t columns = std::min(m.sample_types.size(), m.variable_names.size());
  std::vector<double> values;
  for (std::size_t i = 0; i < columns; ++i) {
    auto kind = serializer_utils::kind_from_code(static_cast<std::uint8_t>(m.sample_types[i]));
    if (!kind) continue;
    const auto k = static_cast<std::size_t>(*kind);
    // A column takes num_samples values of its source; a source that holds
    // fewer cannot back it.
    if (m.num_samples > available[k] - pos[k]) {
      return wire::decoding_error("too few values for column '" + m.variable_names[i] + "'");
    }
    const auto n = static_cast<std::size_t>(m.num_samples);
    values.resize(n);
    for (std::size_t j = 0; j < n; ++j) {
      const std::size_t at = pos[k] + j;
      switch (*kind) {
        case ColumnKind::Binary: values[j] = bin_bits[at]; break;
        case ColumnKind::Spin: values[j] = spin_bits[at] ? -1.0 : 1.0; break;
        case ColumnKind::Integer: values[j] = static_cast<double>(m.ints[at]); break;
        case ColumnKind::Real: values[j] = m.reals[at]; break;
      }
    }
    pos[k] += n;
    switch (*kind) {
      case ColumnKind::Binary: OV_CHECK(s.add_binary_column(m.variable_names[i], values)); break;
      case ColumnKind::Spin: OV_CHECK(s.add_spin_column(m.variable_names[i], values)); break;
      case ColumnKind::Integer: OV_CHECK(s.add_integer_column(m.variable_names[i], values)); break;
      case ColumnKind::Real: s.add_real_column(m.variable_names[i], values); break;
    }
  }

  OV_CHECK(read_flags(m.constraints, m.num_samples, m.n_constraints, m.constraint_names, nullptr, true,
                      s.constraints));
  OV_CHECK(read_flags(m.variable_bounds, m.num_samples, m.n_variable_bounds, m.variable_bound_names,
                      &m.variable_names, false, s.variable_bounds));
  OV_CHECK(serializer_detail::finish_decoded_solution(s));
  return s;
}

}  // namespace ov
