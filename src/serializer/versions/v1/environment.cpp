// Reading `SerEnvironment` in layout version 1.
#include "serializer/versions/v1/environment.h"

#include <algorithm>
#include <optional>

#include "serializer/versions/v0/environment.h"

namespace ov {

Result<Environment> decode_environment_v1(std::string_view bytes) {
  using serializer_detail::backed_at;
  SerEnvironment m;
  std::optional<std::uint32_t> next_idx;
  std::vector<std::uint32_t> partners;
  std::vector<std::uint8_t> is_inverted;
  wire::WireReader r(bytes);
  while (!r.at_end()) {
    wire::Key key{};
    if (!r.read_key(key)) return r.fail();
    bool ok = true;
    std::string_view field;
    if (!serializer_detail::read_common_environment_field(r, key, m, ok, field)) {
      switch (key.field) {
        case 20: {
          field = "next_idx";
          std::uint32_t v = 0;
          ok = r.read_u32(key, v);
          if (ok) next_idx = v;
          break;
        }
        case 21: field = "inverted_binary"; ok = r.read_repeated_u32(key, partners); break;
        case 23: field = "binary_is_inverted"; ok = r.read_repeated_bool(key, is_inverted); break;
        default:
          if (!r.skip(key)) return r.fail();
          continue;
      }
    }
    if (!ok) return r.fail_in("SerEnvironment", field);
  }

  const std::size_t stored = m.binary.size() + partners.size() + m.spin.size() + m.integer.size() + m.real.size();
  serializer_detail::EnvironmentBuilder builder(std::min<std::size_t>(m.varcount, stored));
  std::size_t next_partner = 0;
  for (std::size_t k = 0; k < m.binary.size(); ++k) {
    const std::string& name = backed_at(m.binary_names, k);
    VariableRecord rec = VariableRecord::make(name, Vtype::Binary, std::nullopt).expect_input();
    if (!is_inverted.empty() && backed_at(is_inverted, k)) {
      const VarId partner = backed_at(partners, next_partner++);
      rec.inverse = partner;
      VariableRecord inv = VariableRecord::make(inverted_name(name), Vtype::InvertedBinary, std::nullopt).expect_input();
      inv.inverse = m.binary[k];
      OV_CHECK(builder.insert(partner, std::move(inv)));
    }
    OV_CHECK(builder.insert(m.binary[k], std::move(rec)));
  }
  OV_CHECK(serializer_detail::insert_typed_groups(
      builder, {&m.spin, &m.spin_names, &m.integer, &m.integer_names, &m.integer_bounds_has_lower,
                &m.integer_bounds_has_upper, &m.integer_bounds_lower, &m.integer_bounds_upper, &m.real,
                &m.real_names, &m.real_bounds_has_lower, &m.real_bounds_has_upper, &m.real_bounds_lower,
                &m.real_bounds_upper}));
  return std::move(builder).finish(next_idx.value_or(0), bytes.size());
}

}  // namespace ov
