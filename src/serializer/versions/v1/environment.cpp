// Reading `SerEnvironment` in layout version 1.
#include "serializer/versions/v1/environment.h"

#include <algorithm>
#include <optional>

#include "serializer/versions/v0/environment.h"

namespace ov {

namespace {

// Layout 1 goes on with the next id, the inverted partners of the binaries
// and the flags of which binaries have one.
struct SerEnvironmentV1 : serializer_detail::EnvironmentLists {
  // Absent in the payload, it is passed on as 0 to `finish`.
  std::optional<std::uint32_t> next_idx;
  // Consumed front to back, one partner id per flagged binary in binary order.
  std::vector<std::uint32_t> partners;
  // Indexed like `binary`; an empty list means no binary has a partner.
  std::vector<std::uint8_t> is_inverted;
};

using V1 = SerEnvironmentV1;
// The fields shared with layout 0 come first, then fields 20, 21 and 23 of this layout.
constexpr auto kFields =
    std::tuple_cat(serializer_detail::environment_common_fields<V1>(),
                   std::tuple{wire::varint<V1>(20, "next_idx", &V1::next_idx),
                              wire::packed<V1>(21, "inverted_binary", &V1::partners),
                              wire::packed<V1>(23, "binary_is_inverted", &V1::is_inverted)});

}  // namespace

Result<Environment> decode_environment_v1(std::string_view bytes) {
  using serializer_detail::backed_at;
  SerEnvironmentV1 m;
  OV_CHECK(wire::read_message(bytes, serializer_detail::kEnvironmentMessage, kFields, m));
  const std::vector<std::uint32_t>& partners = m.partners;
  const std::vector<std::uint8_t>& is_inverted = m.is_inverted;

  serializer_detail::EnvironmentBuilder builder({m.binary, partners, m.spin, m.integer, m.real}, bytes.size());
  std::size_t next_partner = 0;
  // Both a binary and its partner get these same bounds.
  const Bounds zero_one = normalise_bounds(std::nullopt, Vtype::Binary).expect_input();
  for (std::size_t k = 0; k < m.binary.size(); ++k) {
    const std::string_view name = backed_at(m.binary_names, k);
    OptionalVarId inverse;
    // A flagged binary's partner is inserted before it.
    if (!is_inverted.empty() && backed_at(is_inverted, k)) {
      // `next_partner` advances only on flagged binaries: with flags {0,1,1}, binary 1 takes
      // `partners[0]` and binary 2 takes `partners[1]`.
      const VarId partner = backed_at(partners, next_partner++);
      inverse = partner;
      // The partner records the binary's id as its inverse, and the binary then records the
      // partner's.
      OV_CHECK(builder.insert(partner, inverted_name(name), Vtype::InvertedBinary, zero_one, m.binary[k]));
    }
    // `inverse` stays empty for an unflagged binary.
    OV_CHECK(builder.insert(m.binary[k], name, Vtype::Binary, zero_one, inverse));
  }
  OV_CHECK(serializer_detail::insert_typed_groups(builder, m));
  return std::move(builder).finish(m.next_idx.value_or(0));
}

}  // namespace ov
