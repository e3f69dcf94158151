// Reading `SerSolution` in layout version 0 with its embedded `OptBoolVec`
// and `BoolVec` messages.
#include "serializer/versions/v0/solution.h"

#include <optional>
#include <string>
#include <vector>

#include "serializer/utils.h"
#include "serializer/versions/v0/timing.h"
#include "serializer/versions/v1/solution.h"
#include "serializer/wire/reader.h"

namespace ov {
namespace {

using wire::Key;
using wire::WireReader;

struct Message {
  std::uint64_t num_samples = 0;
  std::uint32_t sample_len = 0;
  std::string_view sample_types;
  std::string_view bins;
  std::vector<std::int32_t> spins;
  std::vector<std::int64_t> ints;
  std::vector<double> reals;
  std::vector<std::uint64_t> counts;
  std::vector<double> obj_values;
  std::vector<std::uint8_t> has_obj_value;
  std::vector<double> raw_energies;
  std::vector<std::uint8_t> has_raw_energy;
  std::optional<std::uint64_t> best_sample_idx;
  std::optional<std::string_view> timing;
  std::vector<std::string> variable_names;
  // One entry per sample; nullopt for an entry without its `vector`.
  std::vector<std::optional<std::vector<std::uint8_t>>> constraints;
  std::vector<std::optional<std::vector<std::uint8_t>>> variable_bounds;
  std::optional<std::string> sense;
};

// `BoolVec`: field 1 `values`, repeated bool.
bool read_bool_vec(WireReader& outer, std::string_view bytes, std::vector<std::uint8_t>& out) {
  WireReader r(bytes, outer.budget() - 1);
  auto pass = [&](std::string_view msg, std::string_view field) {
    outer.failure() = r.failure();
    if (!field.empty()) outer.failure().context.emplace_back(msg, field);
    return false;
  };
  while (!r.at_end()) {
    Key key{};
    if (!r.read_key(key)) return pass("", "");
    if (key.field == 1) {
      if (!r.read_repeated_bool(key, out)) return pass("BoolVec", "values");
    } else if (!r.skip(key)) {
      return pass("", "");
    }
  }
  return true;
}

// `OptBoolVec`: field 1 `vector`, an embedded `BoolVec` with presence.
bool read_opt_bool_vec(WireReader& outer, std::string_view bytes,
                       std::optional<std::vector<std::uint8_t>>& out) {
  WireReader r(bytes, outer.budget() - 1);
  auto pass = [&](bool with_entry) {
    outer.failure() = r.failure();
    if (with_entry) outer.failure().context.emplace_back("OptBoolVec", "vector");
    return false;
  };
  while (!r.at_end()) {
    Key key{};
    if (!r.read_key(key)) return pass(false);
    if (key.field == 1) {
      std::string_view sub;
      if (!r.read_embedded(key, sub)) return pass(true);
      // A repeated embedded message merges into the earlier one.
      if (!out) out.emplace();
      if (!read_bool_vec(r, sub, *out)) return pass(true);
    } else if (!r.skip(key)) {
      return pass(false);
    }
  }
  return true;
}

Result<Message> read_message(std::string_view bytes) {
  Message m;
  WireReader r(bytes);
  std::string_view sv;
  while (!r.at_end()) {
    Key key{};
    if (!r.read_key(key)) return r.fail();
    bool ok = true;
    std::string_view field;
    switch (key.field) {
      case 1: field = "num_samples"; ok = r.read_u64(key, m.num_samples); break;
      case 2: field = "sample_len"; ok = r.read_u32(key, m.sample_len); break;
      case 3: field = "sample_types"; ok = r.read_bytes(key, m.sample_types); break;
      case 4: field = "bins"; ok = r.read_bytes(key, m.bins); break;
      case 5: field = "spins"; ok = r.read_repeated_i32(key, m.spins); break;
      case 6: field = "ints"; ok = r.read_repeated_i64(key, m.ints); break;
      case 7: field = "reals"; ok = r.read_repeated_f64(key, m.reals); break;
      case 8: field = "counts"; ok = r.read_repeated_u64(key, m.counts); break;
      case 9: field = "obj_values"; ok = r.read_repeated_f64(key, m.obj_values); break;
      case 10: field = "has_obj_value"; ok = r.read_repeated_bool(key, m.has_obj_value); break;
      case 11: field = "raw_energies"; ok = r.read_repeated_f64(key, m.raw_energies); break;
      case 12: field = "has_raw_energy"; ok = r.read_repeated_bool(key, m.has_raw_energy); break;
      case 13: {
        field = "best_sample_idx";
        std::uint64_t v = 0;
        ok = r.read_u64(key, v);
        if (ok) m.best_sample_idx = v;
        break;
      }
      case 14:
        field = "timing";
        ok = r.read_bytes(key, sv);
        if (ok) m.timing = sv;
        break;
      case 15: field = "variable_names"; ok = r.read_repeated_string(key, m.variable_names); break;
      case 16:
      case 17: {
        field = key.field == 16 ? "constraints" : "variable_bounds";
        auto& list = key.field == 16 ? m.constraints : m.variable_bounds;
        ok = r.read_embedded(key, sv);
        if (ok) {
          list.emplace_back();
          ok = read_opt_bool_vec(r, sv, list.back());
        }
        break;
      }
      case 18: {
        field = "sense";
        std::string s;
        ok = r.read_string(key, s);
        if (ok) m.sense = std::move(s);
        break;
      }
      default:
        if (!r.skip(key)) return r.fail();
        continue;
    }
    if (!ok) return r.fail_in("SerSolution", field);
  }
  return m;
}

bool all_true(const std::vector<std::uint8_t>& flags) {
  for (std::uint8_t f : flags) {
    if (!f) return false;
  }
  return true;
}

bool all_present(const std::vector<std::optional<std::vector<std::uint8_t>>>& entries) {
  if (entries.empty()) return false;
  for (const auto& e : entries) {
    if (!e) return false;
  }
  return true;
}

}  // namespace

Result<Solution> decode_solution_v0(std::string_view bytes) {
  OV_TRY(Message m, read_message(bytes));
  Solution s(Sense::Min);

  if (m.num_samples != 0) {
    const std::size_t lens[4] = {m.bins.size(), m.spins.size(), m.ints.size(), m.reals.size()};
    std::size_t built[4] = {0, 0, 0, 0};
    const std::size_t columns = std::min(m.variable_names.size(), m.sample_types.size());
    std::vector<double> values;
    for (std::size_t i = 0; i < columns; ++i) {
      auto kind = serializer_utils::kind_from_code(static_cast<std::uint8_t>(m.sample_types[i]));
      if (!kind) continue;
      const auto k = static_cast<std::size_t>(*kind);
      const std::uint64_t stride = lens[k] / m.num_samples;
      // Every column of a kind takes num_samples values: the list must hold
      // exactly that many per column, and one column per stride step.
      if (stride == 0 || lens[k] % m.num_samples != 0 || built[k] >= stride) {
        return wire::decoding_error("too few values for column '" + m.variable_names[i] + "'");
      }
      const auto n = static_cast<std::size_t>(m.num_samples);
      values.resize(n);
      for (std::size_t j = 0; j < n; ++j) {
        const std::size_t at = static_cast<std::size_t>(built[k] + j * stride);
        switch (*kind) {
          case ColumnKind::Binary: values[j] = static_cast<std::uint8_t>(m.bins[at]); break;
          case ColumnKind::Spin: values[j] = m.spins[at]; break;
          case ColumnKind::Integer: values[j] = static_cast<double>(m.ints[at]); break;
          case ColumnKind::Real: values[j] = m.reals[at]; break;
        }
      }
      ++built[k];
      switch (*kind) {
        case ColumnKind::Binary: OV_CHECK(s.add_binary_column(m.variable_names[i], values)); break;
        case ColumnKind::Spin: OV_CHECK(s.add_spin_column(m.variable_names[i], values)); break;
        case ColumnKind::Integer: OV_CHECK(s.add_integer_column(m.variable_names[i], values)); break;
        case ColumnKind::Real: s.add_real_column(m.variable_names[i], values); break;
      }
    }
  }

  s.counts = std::move(m.counts);
  if (all_true(m.has_raw_energy)) s.raw_energies = std::move(m.raw_energies);
  if (all_true(m.has_obj_value)) s.obj_values = std::move(m.obj_values);
  // Lists that hold nothing for samples that exist say nothing: the older
  // layout writes no presence flags for them, so they read as absent rather
  // than as lists too short for their samples.
  if (s.num_samples() != 0) {
    if (s.raw_energies && s.raw_energies->empty()) s.raw_energies.reset();
    if (s.obj_values && s.obj_values->empty()) s.obj_values.reset();
  }

  if (all_present(m.constraints)) {
    const std::size_t width = m.constraints.front()->size();
    for (std::size_t j = 0; j < width; ++j) s.constraints.push_unchecked("c" + std::to_string(j), FlagList{});
    for (const auto& entry : m.constraints) {
      const std::size_t n = std::min(entry->size(), width);
      for (std::size_t j = 0; j < n; ++j) s.constraints.at_index(j).value.push_back((*entry)[j] != 0);
    }
  }
  if (all_present(m.variable_bounds)) {
    for (const auto& name : m.variable_names) {
      if (!s.variable_bounds.insert(name, FlagList{}).second) {
        return wire::decoding_error("duplicate flag name: '" + name + "'");
      }
    }
    const std::size_t names = m.variable_names.size();
    for (const auto& entry : m.variable_bounds) {
      const std::size_t n = std::min(entry->size(), names);
      for (std::size_t j = 0; j < n; ++j) s.variable_bounds.at_index(j).value.push_back((*entry)[j] != 0);
    }
  }
  OV_CHECK(serializer_detail::finish_decoded_solution(s));

  if (m.timing) {
    OV_TRY(Timing t, SerTiming::decode(*m.timing));
    s.timing = t;
  }

  if (m.sense) {
    auto sense = parse_sense(*m.sense);
    if (!sense) return wire::decoding_error(std::string(EnumParseError::kText));
    s.sense = *sense;
  } else if (m.best_sample_idx && s.obj_values) {
    const std::vector<double>& obj = *s.obj_values;
    if (*m.best_sample_idx >= obj.size()) {
      return wire::decoding_error("best sample index " + std::to_string(*m.best_sample_idx) +
                                  " lies beyond the objective values");
    }
    Sense sense = Sense::Min;
    if (s.feasible) {
      const double v = obj[static_cast<std::size_t>(*m.best_sample_idx)];
      const std::size_t n = std::min(s.feasible->size(), obj.size());
      for (std::size_t i = 0; i < n; ++i) {
        if ((*s.feasible)[i] && !(obj[i] >= v)) {
          sense = Sense::Max;
          break;
        }
      }
    }
    s.sense = sense;
  }
  return s;
}

}  // namespace ov
