// Building a lane program (evaluate_lanes.h): the terms of several
// expressions copied once per evaluation into flat lists in storage order,
// each variable named by its slot in the blocks, and the cutting of those
// lists into chunks of pieces that the blocks of a run share. The lists
// hold kAhead entries past their last term, so that the kernels may look
// that far ahead without a test.
#include "core/model/evaluate_lanes.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace ov::evaluation {

namespace {

// Whether the float nearest `b` is `b` itself, to the bit (NaN payloads
// included).
bool is_float(double b) {
  if (std::isfinite(b) && std::fabs(b) > std::numeric_limits<float>::max()) return false;
  return std::bit_cast<std::uint64_t>(static_cast<double>(static_cast<float>(b))) == std::bit_cast<std::uint64_t>(b);
}

std::vector<float> to_floats(std::vector<double>& biases) {
  std::vector<float> out(biases.begin(), biases.end());
  biases = {};
  return out;
}

}  // namespace

LaneProgram::LaneProgram(std::span<const Expression* const> expressions, std::span<const VarId> slot_of) {
  auto slot = [&](VarId id) {
    if (id >= slot_of.size()) [[unlikely]] fail_index(slot_of.size(), id);
    return slot_of[id];
  };
  std::vector<VarId> key;
  extents.reserve(expressions.size());
  for (const Expression* e : expressions) {
    for (const auto& t : e->linear().biases()) {
      linear.push_back(slot(t.idx));
      linear_biases.push_back(t.bias);
    }
    if (e->quadratic()) {
      for (const auto& row : e->quadratic()->adj()) {
        const auto& terms = row.neighborhood.terms;
        if (terms.empty()) continue;
        if (terms.size() > std::numeric_limits<std::uint32_t>::max()) fail("too many quadratic terms in a row");
        rows.push_back({slot(row.idx), static_cast<std::uint32_t>(terms.size())});
        for (const auto& col : terms) {
          cols.push_back(slot(col.idx));
          col_biases.push_back(col.bias);
        }
      }
    }
    if (e->higher_order()) {
      for (const auto& entry : *e->higher_order()) {
        higher_order::key_to_indices_into(entry.key, key);
        if (ids.size() + key.size() > std::numeric_limits<std::uint32_t>::max()) fail("too many higher-order factors");
        products.push_back({entry.value, static_cast<std::uint32_t>(ids.size()), static_cast<std::uint32_t>(key.size())});
        for (VarId id : key) ids.push_back(slot(id));
      }
    }
    extents.push_back({e->offset(), linear.size(), rows.size(), products.size()});
  }
  auto finite = [](double b) { return std::isfinite(b); };
  finite_linear_biases = std::all_of(linear_biases.begin(), linear_biases.end(), finite);
  finite_col_biases = std::all_of(col_biases.begin(), col_biases.end(), finite);
  // The kernels look kAhead terms past the one they read, to fetch its
  // lanes early; past the last term they find slot 0, which exists
  // whenever there is a term at all.
  linear.resize(linear.size() + kAhead, 0);
  rows.resize(rows.size() + kAhead, Row{0, 0});
  cols.resize(cols.size() + kAhead, 0);
}

void LaneProgram::compact_biases() {
  if (!float_linear_biases && std::all_of(linear_biases.begin(), linear_biases.end(), is_float)) {
    float_linear_biases = true;
    linear_biases_f = to_floats(linear_biases);
  }
  if (!float_col_biases && std::all_of(col_biases.begin(), col_biases.end(), is_float)) {
    float_col_biases = true;
    col_biases_f = to_floats(col_biases);
  }
}

LaneProgram::TermSizes LaneProgram::term_sizes() const {
  return {sizeof(VarId) + (float_linear_biases ? sizeof(float) : sizeof(double)),
          sizeof(VarId) + (float_col_biases ? sizeof(float) : sizeof(double))};
}

std::size_t LaneProgram::term_bytes() const {
  const auto [linear_bytes, col_bytes] = term_sizes();
  return linear.size() * linear_bytes + rows.size() * sizeof(Row) + cols.size() * col_bytes +
         products.size() * sizeof(Product) + ids.size() * sizeof(VarId);
}

LaneProgram::Tiling LaneProgram::tiling(std::size_t chunk_bytes) const {
  const auto [linear_bytes, col_bytes] = term_sizes();
  Tiling out;
  out.chunk_starts.push_back(0);
  std::size_t used = 0;  // by the current chunk
  std::size_t linear = 0, row = 0, col = 0, product = 0;
  for (std::size_t k = 0; k < extents.size(); ++k) {
    const Extent& x = extents[k];
    const bool masked = finite_linear_biases && finite_col_biases && !(x.offset == 0.0 && std::signbit(x.offset));
    Piece piece{k, linear, linear, row, row, col, product, product, true, false, masked};
    // Makes room for `bytes` more: when the chunk is full, the piece so
    // far ends it, and the rest of the expression begins the next.
    auto take = [&](std::size_t bytes) {
      if (used > 0 && used + bytes > chunk_bytes) {
        if (piece.linear_end != piece.linear_begin || piece.rows_end != piece.rows_begin ||
            piece.products_end != piece.products_begin) {
          out.pieces.push_back(piece);
          piece = Piece{k, linear, linear, row, row, col, product, product, false, false, masked};
        }
        out.chunk_starts.push_back(out.pieces.size());
        used = 0;
      }
      used += bytes;
    };
    for (; linear < x.linear_end; ++linear) {
      take(linear_bytes);
      piece.linear_end = linear + 1;
    }
    for (; row < x.rows_end; ++row) {
      take(sizeof(Row) + rows[row].count * col_bytes);
      piece.rows_end = row + 1;
      col += rows[row].count;
    }
    for (; product < x.products_end; ++product) {
      take(sizeof(Product) + products[product].count * sizeof(VarId));
      piece.products_end = product + 1;
    }
    piece.last = true;
    out.pieces.push_back(piece);
  }
  out.chunk_starts.push_back(out.pieces.size());
  return out;
}

}  // namespace ov::evaluation
