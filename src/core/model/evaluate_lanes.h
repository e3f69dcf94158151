// Expressions evaluated on a block of kLanes samples at once. Before each
// block, the values of every variable the terms use for the block's samples
// are copied side by side into a scratch block, kLanes per variable's slot
// (transposed out of the columns); the terms then read their variables'
// lanes from there. The scratch block is what a block touches besides the
// terms, so it is kept small: only the variables the terms use have a slot,
// and a slot holds kLanes bits when every value of the run is +0.0 or 1.0
// (binary samples: a large model's block then fits the nearest caches),
// kLanes half-bytes when every value is an integer in [-8, 7] (spin and most
// integer samples), kLanes bytes when every value is one in [-128, 127].
// Bits tell each term the lanes where its product is 1, so that a vector
// kernel adds its bias there alone, under a mask (to the same sums, as long
// as no sum is -0.0 and every bias is finite: a zero product adds a zero);
// the baseline unpacks them into doubles, which costs it more than the
// wider forms, so it holds bits only when asked to. Doubles are read where they
// are, from the sample columns (a variable's kLanes values are side by side
// there already). The terms are copied once per evaluation into flat lists in
// storage order, so that a block reads them as one stream, and can be cut
// into pieces (`Piece`) that carry an expression's sums from one to the
// next: the same additions in the same order.
//
// Each lane performs the operations of `Expression::evaluate_values` in its
// order, each with its operands in the same order (which of two NaNs an
// operation passes on depends on it), so its result is that function's to
// the bit, NaN included; the lanes only make independent chains of
// additions that the processor can run side by side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/expression/expression.h"
#include "core/model/evaluate_scratch.h"

namespace ov::evaluation {

// Where a block's values are: as doubles (`wide`, `scratch` Doubles: where
// each slot's kLanes are, which may be its sample column itself), or slot by
// slot as small integers (`narrow`, in the form `scratch` names); exactly
// one of `wide` and `narrow` is given.
struct BlockLanes {
  const double* const* wide = nullptr;
  const std::int8_t* narrow = nullptr;
  Scratch scratch = Scratch::Doubles;
  // Every half-byte is 0 or 1: a term's product in a lane is then 1 or 0,
  // and its bias is added or (a finite one) leaves the sum as it is.
  bool binary = false;
  // Bytes [fetch, fetch_end) brought toward the cache while the terms go
  // by, a line per linear term and per row of quadratic ones (the next
  // block's scratch, which a large model's run has left in a farther
  // cache: fetched all at once, its lines would wait in line for the
  // memory, and the terms with them). A kernel advances `fetch` past the
  // lines it fetched, so that the next piece of the same block goes on
  // from there.
  const std::int8_t* fetch = nullptr;
  const std::int8_t* fetch_end = nullptr;
};

// The terms of several expressions, flat, each expression's in its storage
// order, each variable named by its slot in the blocks. Every block streams
// the terms, so they are held in as few bytes as they can: ids and biases
// in lists of their own, and a list's biases as floats when every one is a
// float's value (exact: a float becomes the same double again).
struct LaneProgram {
  // A row of quadratic terms: its variable and how many of the partners in
  // `cols` are its terms (those after the previous row's).
  struct Row {
    VarId row;  // a slot, as every id below
    std::uint32_t count;
  };
  struct Product {
    double value;
    std::uint32_t first;  // into `ids`
    std::uint32_t count;
  };
  // Where an expression's terms end in each list; they begin where the
  // previous expression's end.
  struct Extent {
    double offset;
    std::size_t linear_end;
    std::size_t rows_end;
    std::size_t products_end;
  };

  // A stretch of one expression's terms, in its order: linear terms, rows
  // (with their partners from `cols_begin` on), products. An expression's
  // pieces, one after the other, are all its terms.
  struct Piece {
    std::size_t expression;
    std::size_t linear_begin, linear_end;
    std::size_t rows_begin, rows_end;
    std::size_t cols_begin;
    std::size_t products_begin, products_end;
    bool first;  // of its expression: its sums begin at the offset
    bool last;   // of its expression: its sums are the values
    // Its sums never -0.0 (its expression's offset is not) and every linear
    // and quadratic bias finite: in lanes all 0 or 1 (`BlockLanes::binary`),
    // a term's bias may be added where its product is 1, and nothing else.
    bool masked;
  };

  // The expressions' terms cut into chunks of about `chunk_bytes` each (a
  // chunk of many blocks' worth of reuse, so that what it streams stays in
  // cache while the blocks go by): the pieces in order, and the index of
  // the first piece of each chunk, then the number of pieces. An expression
  // is cut only where a chunk ends, so at most one piece of a chunk (its
  // last) leaves its sums unfinished.
  struct Tiling {
    std::vector<Piece> pieces;
    std::vector<std::size_t> chunk_starts;
  };
  Tiling tiling(std::size_t chunk_bytes) const;

  // `slot_of[id]` is the slot of variable id; an id beyond it is the index
  // failure of the one-sample evaluation. The biases are held as doubles.
  LaneProgram(std::span<const Expression* const> expressions, std::span<const VarId> slot_of);

  // The bytes of the terms, as they are held now.
  std::size_t term_bytes() const;
  // Holds a list's biases as floats when every one is a float's value: fewer
  // bytes to stream, for a conversion per term (worth it only when the
  // blocks do not stay in cache anyway).
  void compact_biases();

  std::size_t size() const { return extents.size(); }

  // How many terms ahead the kernels fetch lanes; the lists of terms hold
  // that many entries past their last. (Exercised by
  // bench/core/model/evaluate_bench.cpp, BM_EvaluateSparseQuadraticCold/20000.)
  static constexpr std::size_t kAhead = 32;

  // Adds the piece's terms, in each lane of the block, to `sums` (kLanes
  // entries; for the first piece of an expression, they start at its
  // offset, whatever `sums` holds). One per instruction set (below).
  using Kernel = void (*)(const LaneProgram& program, const Piece& piece, BlockLanes& lanes, double* sums);

  std::vector<VarId> linear;
  std::vector<Row> rows;
  std::vector<VarId> cols;
  // The biases of `linear` and of `cols`, each as doubles, or as floats
  // when every one is a float's value (the double list is then empty).
  bool float_linear_biases = false;
  bool float_col_biases = false;
  // Whether every bias of the list is finite: a finite bias times zero is a
  // zero, which added leaves any sum but -0.0 as it is.
  bool finite_linear_biases = true;
  bool finite_col_biases = true;
  std::vector<double> linear_biases;
  std::vector<double> col_biases;
  std::vector<float> linear_biases_f;
  std::vector<float> col_biases_f;
  std::vector<Product> products;
  std::vector<VarId> ids;
  std::vector<Extent> extents;

 private:
  // The bytes of one linear term and of one quadratic partner, as their
  // biases are held now.
  struct TermSizes {
    std::size_t linear;
    std::size_t col;
  };
  TermSizes term_sizes() const;
};

// The kernel compiled for each instruction set, from one body
// (evaluate_kernel.h; the program they run is built in
// evaluate_program.cpp); the table of forms (evaluate_forms.h) holds them.
void lanes_baseline(const LaneProgram& program, const LaneProgram::Piece& piece, BlockLanes& lanes, double* sums);
#if defined(__x86_64__)
void lanes_avx2(const LaneProgram& program, const LaneProgram::Piece& piece, BlockLanes& lanes, double* sums);
void lanes_avx512(const LaneProgram& program, const LaneProgram::Piece& piece, BlockLanes& lanes, double* sums);
#endif

}  // namespace ov::evaluation
