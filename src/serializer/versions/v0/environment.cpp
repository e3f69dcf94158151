// Writing and reading `SerEnvironment` in layout version 0.
#include "serializer/versions/v0/environment.h"

#include <algorithm>

#include "serializer/wire/writer.h"

namespace ov {
namespace {

using serializer_detail::backed_at;
using serializer_detail::EnvironmentBuilder;
using wire::Key;
using wire::WireReader;

constexpr std::string_view kMessage = "SerEnvironment";

void push_bounds(const Bounds& b, std::vector<std::uint8_t>& has_lower, std::vector<std::uint8_t>& has_upper,
                 std::vector<double>& lower, std::vector<double>& upper) {
  has_lower.push_back(b.lower.is_value());
  if (b.lower.is_value()) lower.push_back(b.lower.number());
  has_upper.push_back(b.upper.is_value());
  if (b.upper.is_value()) upper.push_back(b.upper.number());
}

std::size_t names_size(std::uint32_t field, const std::vector<std::string>& names) {
  std::size_t n = 0;
  for (const auto& s : names) n += wire::record_size(field, s.size());
  return n;
}

void write_names(wire::WireWriter& w, std::uint32_t field, const std::vector<std::string>& names) {
  for (const auto& s : names) w.record(field, s);
}

}  // namespace

void SerEnvironment::append_variable(std::uint32_t key, const VariableRecord& rec) {
  switch (rec.vtype) {
    case Vtype::Binary:
      binary.push_back(key);
      binary_names.push_back(rec.name);
      break;
    case Vtype::InvertedBinary:
      inverted_binary.push_back(key);
      inverted_binary_names.push_back(rec.name);
      break;
    case Vtype::Spin:
      spin.push_back(key);
      spin_names.push_back(rec.name);
      break;
    case Vtype::Integer:
      integer.push_back(key);
      integer_names.push_back(rec.name);
      push_bounds(rec.bounds, integer_bounds_has_lower, integer_bounds_has_upper, integer_bounds_lower,
                  integer_bounds_upper);
      break;
    case Vtype::Real:
      real.push_back(key);
      real_names.push_back(rec.name);
      push_bounds(rec.bounds, real_bounds_has_lower, real_bounds_has_upper, real_bounds_lower, real_bounds_upper);
      break;
  }
}

SerEnvironment SerEnvironment::from_environment(const Environment& env) {
  SerEnvironment m;
  m.varcount = static_cast<std::uint32_t>(env.size());
  VarId highest = 0;
  VarId previous = 0;
  for (const auto& e : env.variables()) {
    const VarId id = e.key;
    const VariableRecord& rec = e.value;
    for (VarId g = previous + 1; g < id; ++g) m.ghosts.push_back(g);
    previous = id;
    highest = std::max(highest, id);
    m.append_variable(id, rec);
  }
  m.variables_len = static_cast<std::uint64_t>(highest) + 1;
  return m;
}

std::string SerEnvironment::encode_to_vec() const {
  using std::span;
  const std::size_t p3 = wire::u32_payload(binary), p4 = wire::u32_payload(spin), p5 = wire::u32_payload(integer),
                    p6 = wire::u32_payload(real), p20 = wire::u32_payload(ghosts),
                    p21 = wire::u32_payload(inverted_binary);
  std::size_t size = wire::varint_field_size(2, varcount) + wire::packed_size(3, p3) + wire::packed_size(4, p4) +
                     wire::packed_size(5, p5) + wire::packed_size(6, p6) + names_size(7, binary_names) +
                     names_size(8, spin_names) + names_size(9, integer_names) + names_size(10, real_names) +
                     wire::packed_size(11, integer_bounds_has_lower.size()) +
                     wire::packed_size(12, integer_bounds_has_upper.size()) +
                     wire::packed_size(13, integer_bounds_lower.size() * 8) +
                     wire::packed_size(14, integer_bounds_upper.size() * 8) +
                     wire::packed_size(15, real_bounds_has_lower.size()) +
                     wire::packed_size(16, real_bounds_has_upper.size()) +
                     wire::packed_size(17, real_bounds_lower.size() * 8) +
                     wire::packed_size(18, real_bounds_upper.size() * 8) + wire::varint_field_size(19, variables_len) +
                     wire::packed_size(20, p20) + wire::packed_size(21, p21) + names_size(22, inverted_binary_names);
  wire::WireWriter w(size);
  w.varint_field(2, varcount);
  w.packed_varints(3, span<const std::uint32_t>(binary), p3);
  w.packed_varints(4, span<const std::uint32_t>(spin), p4);
  w.packed_varints(5, span<const std::uint32_t>(integer), p5);
  w.packed_varints(6, span<const std::uint32_t>(real), p6);
  write_names(w, 7, binary_names);
  write_names(w, 8, spin_names);
  write_names(w, 9, integer_names);
  write_names(w, 10, real_names);
  w.packed_bools(11, integer_bounds_has_lower);
  w.packed_bools(12, integer_bounds_has_upper);
  w.packed_f64(13, integer_bounds_lower);
  w.packed_f64(14, integer_bounds_upper);
  w.packed_bools(15, real_bounds_has_lower);
  w.packed_bools(16, real_bounds_has_upper);
  w.packed_f64(17, real_bounds_lower);
  w.packed_f64(18, real_bounds_upper);
  w.varint_field(19, variables_len);
  w.packed_varints(20, span<const std::uint32_t>(ghosts), p20);
  w.packed_varints(21, span<const std::uint32_t>(inverted_binary), p21);
  write_names(w, 22, inverted_binary_names);
  return std::move(w).finish();
}

namespace serializer_detail {

bool read_common_environment_field(WireReader& r, Key key, SerEnvironment& m, bool& ok,
                                   std::string_view& field_name) {
  switch (key.field) {
    case 2: field_name = "varcount"; ok = r.read_u32(key, m.varcount); return true;
    case 3: field_name = "binary"; ok = r.read_repeated_u32(key, m.binary); return true;
    case 4: field_name = "spin"; ok = r.read_repeated_u32(key, m.spin); return true;
    case 5: field_name = "integer"; ok = r.read_repeated_u32(key, m.integer); return true;
    case 6: field_name = "real"; ok = r.read_repeated_u32(key, m.real); return true;
    case 7: field_name = "binary_names"; ok = r.read_repeated_string(key, m.binary_names); return true;
    case 8: field_name = "spin_names"; ok = r.read_repeated_string(key, m.spin_names); return true;
    case 9: field_name = "integer_names"; ok = r.read_repeated_string(key, m.integer_names); return true;
    case 10: field_name = "real_names"; ok = r.read_repeated_string(key, m.real_names); return true;
    case 11:
      field_name = "integer_bounds_has_lower";
      ok = r.read_repeated_bool(key, m.integer_bounds_has_lower);
      return true;
    case 12:
      field_name = "integer_bounds_has_upper";
      ok = r.read_repeated_bool(key, m.integer_bounds_has_upper);
      return true;
    case 13:
      field_name = "integer_bounds_lower";
      ok = r.read_repeated_f64(key, m.integer_bounds_lower);
      return true;
    case 14:
      field_name = "integer_bounds_upper";
      ok = r.read_repeated_f64(key, m.integer_bounds_upper);
      return true;
    case 15:
      field_name = "real_bounds_has_lower";
      ok = r.read_repeated_bool(key, m.real_bounds_has_lower);
      return true;
    case 16:
      field_name = "real_bounds_has_upper";
      ok = r.read_repeated_bool(key, m.real_bounds_has_upper);
      return true;
    case 17: field_name = "real_bounds_lower"; ok = r.read_repeated_f64(key, m.real_bounds_lower); return true;
    case 18: field_name = "real_bounds_upper"; ok = r.read_repeated_f64(key, m.real_bounds_upper); return true;
    default: return false;
  }
}

EnvironmentBuilder::EnvironmentBuilder(std::size_t hint) {
  records_.reserve(hint);
  names_.reserve(hint);
}

Status EnvironmentBuilder::insert(VarId id, VariableRecord record) {
  if (records_.contains(id)) return wire::decoding_error("duplicate variable id: " + std::to_string(id));
  if (names_.contains(record.name)) return wire::decoding_error("duplicate variable name: '" + record.name + "'");
  names_.push_unchecked(record.name, id);
  records_.push_unchecked(id, std::move(record));
  return ok_status();
}

std::optional<VarId> EnvironmentBuilder::find(std::string_view name) const {
  const VarId* id = names_.find(name);
  return id ? std::optional<VarId>(*id) : std::nullopt;
}

VariableRecord& EnvironmentBuilder::record(VarId id) {
  VariableRecord* rec = records_.find(id);
  if (rec == nullptr) fail_missing_key();
  return *rec;
}

Result<Environment> EnvironmentBuilder::finish(std::uint64_t next_id, std::size_t message_size) && {
  std::uint64_t next = next_id;
  for (std::size_t i = 0; i < records_.size(); ++i) {
    next = std::max<std::uint64_t>(next, static_cast<std::uint64_t>(records_.at_index(i).key) + 1);
  }
  const std::uint64_t unused = next - records_.size();
  if (unused > message_size) {
    return wire::decoding_error("variable ids leave " + std::to_string(unused) + " ids below " +
                                std::to_string(next) + " unused, more than the " + std::to_string(message_size) +
                                " bytes of the message back");
  }
  std::vector<std::size_t> order(records_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return records_.at_index(a).key < records_.at_index(b).key; });
  Environment env;
  for (std::size_t i : order) {
    auto& e = records_.at_index(i);
    env.insert_record_unchecked(e.key, std::move(e.value));
  }
  env.reserve_ids(next);
  return env;
}

namespace {

Status insert_bounded(EnvironmentBuilder& builder, Vtype vtype, const std::vector<std::uint32_t>& ids,
                      const std::vector<std::string>& names, const std::vector<std::uint8_t>& has_lower,
                      const std::vector<std::uint8_t>& has_upper, const std::vector<double>& lower,
                      const std::vector<double>& upper) {
  std::size_t next_lower = 0;
  std::size_t next_upper = 0;
  for (std::size_t k = 0; k < ids.size(); ++k) {
    const std::string& name = backed_at(names, k);
    BoundsRequest req{Bound::unbounded(), Bound::unbounded()};
    if (backed_at(has_lower, k)) req.lower = Bound::value(backed_at(lower, next_lower++));
    if (backed_at(has_upper, k)) req.upper = Bound::value(backed_at(upper, next_upper++));
    VariableRecord rec = VariableRecord::make(name, vtype, req).expect_input();
    OV_CHECK(builder.insert(ids[k], std::move(rec)));
  }
  return ok_status();
}

}  // namespace

Status insert_typed_groups(EnvironmentBuilder& builder, const TypedGroups& g) {
  for (std::size_t k = 0; k < g.spin->size(); ++k) {
    VariableRecord rec = VariableRecord::make(backed_at(*g.spin_names, k), Vtype::Spin, std::nullopt).expect_input();
    OV_CHECK(builder.insert((*g.spin)[k], std::move(rec)));
  }
  OV_CHECK(insert_bounded(builder, Vtype::Integer, *g.integer, *g.integer_names, *g.integer_has_lower,
                          *g.integer_has_upper, *g.integer_lower, *g.integer_upper));
  OV_CHECK(insert_bounded(builder, Vtype::Real, *g.real, *g.real_names, *g.real_has_lower, *g.real_has_upper,
                          *g.real_lower, *g.real_upper));
  return ok_status();
}

}  // namespace serializer_detail

Result<Environment> SerEnvironment::decode_v0(std::string_view bytes) {
  SerEnvironment m;
  WireReader r(bytes);
  while (!r.at_end()) {
    Key key{};
    if (!r.read_key(key)) return r.fail();
    bool ok = true;
    std::string_view field;
    if (!serializer_detail::read_common_environment_field(r, key, m, ok, field)) {
      switch (key.field) {
        case 19: field = "variables_len"; ok = r.read_u64(key, m.variables_len); break;
        case 20: field = "ghosts"; ok = r.read_repeated_u32(key, m.ghosts); break;
        case 21: field = "inverted_binary"; ok = r.read_repeated_u32(key, m.inverted_binary); break;
        case 22:
          field = "inverted_binary_names";
          ok = r.read_repeated_string(key, m.inverted_binary_names);
          break;
        default:
          if (!r.skip(key)) return r.fail();
          continue;
      }
    }
    if (!ok) return r.fail_in(kMessage, field);
  }

  // `variables_len` is only a hint: the maps are sized by the stored ids.
  const std::size_t stored = m.binary.size() + m.inverted_binary.size() + m.spin.size() + m.integer.size() +
                             m.real.size();
  EnvironmentBuilder builder(static_cast<std::size_t>(std::min<std::uint64_t>(m.variables_len, stored)));
  for (std::size_t k = 0; k < m.binary.size(); ++k) {
    VariableRecord rec = VariableRecord::make(backed_at(m.binary_names, k), Vtype::Binary, std::nullopt).expect_input();
    OV_CHECK(builder.insert(m.binary[k], std::move(rec)));
  }
  for (std::size_t k = 0; k < m.inverted_binary.size(); ++k) {
    const std::string& name = backed_at(m.inverted_binary_names, k);
    VariableRecord rec = VariableRecord::make(name, Vtype::InvertedBinary, std::nullopt).expect_input();
    const VarId id = m.inverted_binary[k];
    // Pairs are restored by name; only a binary without a partner can be one.
    if (!name.empty() && name[0] == '~') {
      if (auto partner = builder.find(std::string_view(name).substr(1))) {
        VariableRecord& p = builder.record(*partner);
        if (p.vtype == Vtype::Binary && !p.inverse && *partner != id) {
          p.inverse = id;
          rec.inverse = *partner;
        }
      }
    }
    OV_CHECK(builder.insert(id, std::move(rec)));
  }
  OV_CHECK(serializer_detail::insert_typed_groups(
      builder, {&m.spin, &m.spin_names, &m.integer, &m.integer_names, &m.integer_bounds_has_lower,
                &m.integer_bounds_has_upper, &m.integer_bounds_lower, &m.integer_bounds_upper, &m.real,
                &m.real_names, &m.real_bounds_has_lower, &m.real_bounds_has_upper, &m.real_bounds_lower,
                &m.real_bounds_upper}));
  return std::move(builder).finish(0, bytes.size());
}

}  // namespace ov
