// `SerExpression` in layout version 0, the one layout expressions are
// written in: the offset, dense `active`/`linear` lists indexed by variable
// id, the quadratic rows with entries as parallel lists, and the
// higher-order terms as parallel lists. Every variable of the expression is
// marked in `active`, inverted binaries included, so linear terms on them
// come back. The reader binds the ids to the environment it is given
// without looking them up.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/expression/expression.h"
#include "error/result.h"
#include "serializer/wire/fields.h"
#include "serializer/wire/sink.h"

namespace ov {

// The two byte forms of an expression: its message, and the hash's canonical
// form, whose `linear` list and `quad_size` run over every id up to the
// highest one in use and whose higher-order terms are sorted by their ids.
enum class ExpressionForm : std::uint8_t { Message, Canonical };

namespace serializer_detail {
class VariableCounter;
}  // namespace serializer_detail

struct SerExpression {
  std::uint32_t num_variables = 0;
  std::vector<std::uint8_t> active;
  double offset = 0.0;
  std::vector<double> linear;
  std::uint32_t quad_size = 0;
  std::vector<std::uint32_t> quad_neighborhood_indices;
  std::vector<std::uint32_t> quad_neighborhoods;
  std::vector<double> quad_neighborhoods_values;
  std::vector<std::uint32_t> quad_neighborhoods_len;
  std::uint32_t ho_size = 0;
  std::vector<double> ho_values;
  std::vector<std::uint32_t> ho_indices;
  std::vector<std::uint32_t> ho_lens;

  // The record of `e` for its message or for the hash's canonical form. The
  // dense lists and the quadratic rows are written straight from the terms,
  // never held, so the record costs memory in the number of terms, not in
  // the highest id; it refers to `e`, which must stay unchanged until it is
  // written. `num_variables` counts the variables that are not inverted
  // binaries, every id looked up once under the environment's read lock, the
  // highest first: `VariableNotExisting` names the first one it lacks.
  static Result<SerExpression> view(const Expression& e, ExpressionForm form);
  // The same with the count an earlier `view` of the unchanged expression
  // gave: nothing is looked up.
  static SerExpression view(const Expression& e, ExpressionForm form, std::uint32_t num_variables);
  // The message record; a variable the environment no longer holds is an
  // internal failure.
  static SerExpression from_expression(const Expression& e);
  std::string encode_to_vec() const;
  // The two halves of `encode_to_vec`, for writers that embed the message;
  // `write` reuses what `encoded_size` measured, so the fields must not
  // change between the two.
  std::size_t encoded_size() const;
  void write(wire::WireWriter& w) const;
  // The whole message as one piece.
  void write(wire::PieceSink& sink) const;
  static std::string encode_nested(const Expression& e);
  // With `highest`, sets it to an id no term of the result exceeds (none:
  // no terms), found while building, for the check of its ids.
  static Result<Expression> decode_v0(std::string_view bytes, SharedEnvironment env,
                                      std::optional<VarId>* highest = nullptr);

 private:
  struct ViewFields;

  // `highest` is the highest id of `e`'s terms (`highest_term_id`). Marks
  // each id in `counter` on the way, unless it is null.
  static SerExpression build(const Expression& e, ExpressionForm form, std::optional<VarId> highest,
                             serializer_detail::VariableCounter* counter);

  // The fields from the expression that `view` was given, in place of the
  // lists, so the largest parts of a message are written straight from the
  // expression instead of through a copy; it must outlive the record. The
  // dense lists run over `active_len_` and `linear_len_` entries.
  const Expression* dense_view_ = nullptr;
  std::size_t active_len_ = 0;
  std::size_t linear_len_ = 0;
  // The quadratic rows, if any: the entries of the non-empty rows, and the
  // payload sizes of the row ids, the columns and the row lengths, measured
  // with the view.
  const Quadratic* quadratic_view_ = nullptr;
  std::size_t view_entries_ = 0;
  std::array<std::size_t, 3> view_payloads_{};
  // What the last `encoded_size` measured for the writer, one entry per
  // row of `expression_fields`.
  mutable wire::Payloads<13> payloads_{};
  mutable bool measured_ = false;
};

namespace serializer_detail {

// The fields of the message. Field 4 is named "linear" in layout 0 and
// "linear_values" in layout 1.
template <class M>
constexpr auto expression_fields(std::string_view linear) {
  return std::tuple{wire::varint<M>(1, "num_variables", &M::num_variables),
                    wire::packed<M>(2, "active", &M::active),
                    wire::fixed64<M>(3, "offset", &M::offset),
                    wire::packed<M>(4, linear, &M::linear),
                    wire::varint<M>(5, "quad_size", &M::quad_size),
                    wire::packed<M>(6, "quad_neighborhood_indices", &M::quad_neighborhood_indices),
                    wire::packed<M>(7, "quad_neighborhoods", &M::quad_neighborhoods),
                    wire::packed<M>(8, "quad_neighborhoods_values", &M::quad_neighborhoods_values),
                    wire::packed<M>(9, "quad_neighborhoods_len", &M::quad_neighborhoods_len),
                    wire::varint<M>(10, "ho_size", &M::ho_size),
                    wire::packed<M>(11, "ho_values", &M::ho_values),
                    wire::packed<M>(12, "ho_indices", &M::ho_indices),
                    wire::packed<M>(13, "ho_lens", &M::ho_lens)};
}

// The fields of layout 1 beyond layout 0.
struct SerExpressionV1Extra {
  std::vector<std::uint32_t> linear_indices;
  bool is_new = false;
};

// Reads the message; with `extra`, the layout-1 fields 14 and 19 too and
// field 4 under its layout-1 name.
Result<SerExpression> read_expression(std::string_view bytes, SerExpressionV1Extra* extra);
// The linear terms of the dense lists: `linear[i]` for each marked id i.
void build_dense_linear(const SerExpression& m, Expression& e);
// The quadratic and higher-order steps shared by both layouts. Returns the
// highest id of the rows built (none: no row).
std::optional<VarId> build_quadratic(const SerExpression& m, Expression& e);
// A term of fewer than three ids is a `Decoding` error.
Status build_higher_order(const SerExpression& m, Expression& e);

}  // namespace serializer_detail
}  // namespace ov
