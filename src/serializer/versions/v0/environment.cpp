// Writing and reading `SerEnvironment` in layout version 0.
#include "serializer/versions/v0/environment.h"

#include <algorithm>

#include "serializer/wire/writer.h"

namespace ov {
namespace {

using serializer_detail::backed_at;
using serializer_detail::EnvironmentBuilder;
void push_bounds(const Bounds& b, std::vector<std::uint8_t>& has_lower, std::vector<std::uint8_t>& has_upper,
                 std::vector<double>& lower, std::vector<double>& upper) {
  has_lower.push_back(b.lower.is_value());
  if (b.lower.is_value()) lower.push_back(b.lower.number());
  has_upper.push_back(b.upper.is_value());
  if (b.upper.is_value()) upper.push_back(b.upper.number());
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

namespace {

// Layout 0 goes on with the id space and the inverted binaries.
constexpr auto kFields = std::tuple_cat(
    serializer_detail::environment_common_fields<SerEnvironment>(),
    std::tuple{wire::varint<SerEnvironment>(19, "variables_len", &SerEnvironment::variables_len),
               wire::packed<SerEnvironment>(20, "ghosts", &SerEnvironment::ghosts),
               wire::packed<SerEnvironment>(21, "inverted_binary", &SerEnvironment::inverted_binary),
               wire::texts<SerEnvironment>(22, "inverted_binary_names", &SerEnvironment::inverted_binary_names)});

}  // namespace

std::string SerEnvironment::encode_to_vec() const { return wire::encode_message(kFields, *this); }

namespace serializer_detail {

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
  OV_CHECK(wire::read_message(bytes, serializer_detail::kEnvironmentMessage, kFields, m));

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
