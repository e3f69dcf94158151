// Writing and reading `SerSolution` in layout version 1.
#include "serializer/versions/v1/solution.h"

#include "serializer/utils.h"
#include "serializer/versions/v0/timing.h"
#include "serializer/wire/fields.h"

namespace ov {
namespace {

using serializer_utils::checked_mul;
using serializer_utils::expand_bits;
using serializer_utils::pack_bits;

constexpr std::string_view kMessage = "SerSolution";

// The writer's refusals and the reader's name a list as merging does.
using solution::entries_for;
using solution::flags_for;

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

Status SerSolution::check_writable(const Solution& s) {
  const std::size_t n = s.num_samples();
  auto refuse = [](std::string text) -> Status {
    return Error(ErrorKind::UnsupportedOperation, text + "; a solution is written only with one entry per sample");
  };
  for (const auto& entry : s.samples) {
    if (entry.value.size() != n) return refuse(entries_for("column '" + entry.key + "'", entry.value.size(), n));
  }
  // Without columns the message has no samples to hold these lists against,
  // and the reader takes them as they are.
  if (!s.samples.empty()) {
    if (s.counts.size() != n) return refuse(entries_for("counts", s.counts.size(), n));
    if (s.obj_values && s.obj_values->size() != n) return refuse(entries_for("obj_values", s.obj_values->size(), n));
    if (s.raw_energies && s.raw_energies->size() != n) {
      return refuse(entries_for("raw_energies", s.raw_energies->size(), n));
    }
  }
  for (const FlagMap* map : {&s.constraints, &s.variable_bounds}) {
    for (const auto& e : *map) {
      if (e.value.size() > n) return refuse(flags_for(e.key, e.value.size(), n));
    }
  }
  return ok_status();
}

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
  // The reals in one large buffer of their final size: encoding 10^5 x 100
  // reals faulted 103,200 pages (251-272 ms) in a plain list grown step by
  // step, 59,000 (165-190 ms) so (fresh_bench.py F5).
  std::size_t real_columns = 0;
  for (const auto& entry : s.samples) real_columns += entry.value.kind() == ColumnKind::Real ? 1 : 0;
  m.reals = list_with_room<double>(real_columns * m.num_samples);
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

namespace {

using M = SerSolution;
constexpr auto kFields = std::tuple{wire::varint<M>(1, "num_samples", &M::num_samples),
                                    wire::texts<M>(2, "variable_names", &M::variable_names),
                                    wire::text<M>(3, "sense", &M::sense),
                                    wire::bytes<M>(4, "timing", &M::timing),
                                    wire::bytes<M>(5, "sample_types", &M::sample_types),
                                    wire::bytes<M>(6, "bins", &M::bins),
                                    wire::varint<M>(7, "n_bins", &M::n_bins),
                                    wire::bytes<M>(8, "spins", &M::spins),
                                    wire::varint<M>(9, "n_spins", &M::n_spins),
                                    wire::packed<M>(10, "ints", &M::ints),
                                    wire::packed<M>(11, "reals", &M::reals),
                                    wire::packed<M>(12, "counts", &M::counts),
                                    wire::packed<M>(13, "obj_values", &M::obj_values),
                                    wire::packed<M>(14, "raw_energies", &M::raw_energies),
                                    wire::bytes<M>(17, "constraints", &M::constraints),
                                    wire::varint<M>(18, "n_constraints", &M::n_constraints),
                                    wire::bytes<M>(19, "variable_bounds", &M::variable_bounds),
                                    wire::varint<M>(20, "n_variable_bounds", &M::n_variable_bounds),
                                    wire::texts<M>(21, "constraint_names", &M::constraint_names),
                                    wire::texts<M>(22, "variable_bound_names", &M::variable_bound_names)};

}  // namespace

std::string SerSolution::encode_to_vec() const { return wire::encode_message(kFields, *this); }

namespace serializer_detail {

Status finish_decoded_solution(Solution& s) {
  // Without columns there are no samples to hold the lists against; such a
  // solution keeps what it carries (its counts, say), as the core allows.
  if (!s.samples.empty()) {
    const std::size_t n = s.num_samples();
    auto disagree = [&](std::string_view what, std::size_t len) {
      return wire::decoding_error(entries_for(what, len, n));
    };
    if (s.counts.size() != n) return disagree("counts", s.counts.size());
    if (s.obj_values && s.obj_values->size() != n) return disagree("obj_values", s.obj_values->size());
    if (s.raw_energies && s.raw_energies->size() != n) return disagree("raw_energies", s.raw_energies->size());
  }
  if (s.constraints.empty() && s.variable_bounds.empty()) return ok_status();
  const std::size_t n = s.num_samples();
  for (const FlagMap* map : {&s.constraints, &s.variable_bounds}) {
    for (const auto& e : *map) {
      if (e.value.size() != n) return wire::decoding_error(flags_for(e.key, e.value.size(), n));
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
  OV_CHECK(wire::read_message(bytes, kMessage, kFields, m));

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
  // The columns take their room from one block (large_buffer.h), and the
  // message's reals are a large buffer too: decoding 10^5 samples of 100
  // real variables faulted 59,000 pages (139-162 ms) with plain lists,
  // 20,200 (111-118 ms) so (fresh_bench.py F5). The block is sized from the
  // columns the loop below can reach (none past an invalid code) and taken
  // only when every source backs its share of them: a blob that claims more
  // values than it holds asks for nothing, and the loop reports its first
  // fault in column order.
  BufferBlock::Handle block;
  {
    std::size_t wanted[4] = {0, 0, 0, 0};
    std::size_t kinds = 0;
    for (std::size_t i = 0; i < columns; ++i) {
      const auto code = static_cast<std::uint8_t>(m.sample_types[i]);
      if (code > serializer_utils::kNoColumnCode) break;
      if (code == serializer_utils::kNoColumnCode) continue;
      ++wanted[code];
      ++kinds;
    }
    bool backed = kinds != 0;
    for (std::size_t k = 0; k < 4; ++k) {
      if (wanted[k] != 0 && m.num_samples > available[k] / wanted[k]) backed = false;
    }
    if (backed) block = BufferBlock::for_buffers(kinds, static_cast<std::size_t>(m.num_samples) * sizeof(double));
  }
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
    ValueList room{BufferAllocator<double>(block)};
    if (*kind == ColumnKind::Real) {
      // Read straight into the column's room: no list between.
      std::copy_n(m.reals.begin() + static_cast<std::ptrdiff_t>(pos[k]), n, append_uninitialized(room, n));
      pos[k] += n;
      s.add_real_column(m.variable_names[i], std::move(room));
      continue;
    }
    values.resize(n);
    for (std::size_t j = 0; j < n; ++j) {
      const std::size_t at = pos[k] + j;
      switch (*kind) {
        case ColumnKind::Binary: values[j] = bin_bits[at]; break;
        case ColumnKind::Spin: values[j] = spin_bits[at] ? -1.0 : 1.0; break;
        case ColumnKind::Integer: values[j] = static_cast<double>(m.ints[at]); break;
        case ColumnKind::Real: break;  // read above
      }
    }
    pos[k] += n;
    switch (*kind) {
      case ColumnKind::Binary:
        OV_CHECK(s.add_binary_column(m.variable_names[i], values, std::nullopt, std::move(room)));
        break;
      case ColumnKind::Spin:
        OV_CHECK(s.add_spin_column(m.variable_names[i], values, std::nullopt, std::move(room)));
        break;
      case ColumnKind::Integer:
        OV_CHECK(s.add_integer_column(m.variable_names[i], values, std::nullopt, std::move(room)));
        break;
      case ColumnKind::Real: break;  // read above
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
