// Reading MPS text into a compact record of what the file says, by the names
// it uses: the model name and sense, the rows with their types and
// right-hand sides, the columns with their types and bounds, every COLUMNS
// value as a (column, row, value) triple, and the quadratic entries. The
// record holds no variables or expressions; `build_model` (reader.h) makes
// the model.
//
// The text may arrive in pieces of whole lines (`Parser::feed`), so a file is
// read without ever being held whole; each piece is read as it comes and
// nothing points into it afterwards.
//
// The parser checks what only the whole file can tell once the last line is
// read, since sections may come in any order: every row named in COLUMNS, RHS
// or QCMATRIX is declared in ROWS, and every column named in BOUNDS is named
// in COLUMNS. The first N row of ROWS is the objective; the coefficients and
// right-hand sides of other N rows (free rows) are not part of the model.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"
#include "core/util/ordered_map.h"
#include "error/result.h"
#include "translate/model/mps/names.h"
#include "translate/model/mps/pages.h"

namespace ov::mps {

enum class RowType : std::uint8_t { N, L, G, E };

// Where a row was first named, for the message about an undeclared one.
enum class RowUse : std::uint8_t { Rows, Columns, Rhs, QcMatrix };

// A QUADOBJ or QCMATRIX entry by column names, diagonal QUADOBJ values
// already halved.
struct QuadEntry {
  std::string first;
  std::string second;
  double value;
};

struct RowInfo {
  double rhs = 0.0;  // 0 unless the RHS section gives a value
  RowType type = RowType::N;
  bool declared = false;  // by ROWS
  RowUse first_use = RowUse::Rows;
};

// The bounds BOUNDS lines give a column.
struct ColumnBounds {
  double lower = 0.0;
  double upper = 0.0;
  bool lower_unbounded = false;
  bool upper_unbounded = true;

  Bounds bounds() const {
    return {lower_unbounded ? Bound::unbounded() : Bound::value(lower),
            upper_unbounded ? Bound::unbounded() : Bound::value(upper)};
  }
};

struct ColumnInfo {
  static constexpr std::uint32_t kNoBounds = 0xFFFFFFFFu;
  // Its entry of `ParsedMps::column_bounds` when a BOUNDS line names the
  // column; most columns have none, so the entries are kept apart.
  std::uint32_t bounds = kNoBounds;
  bool in_columns = false;
  bool binary = false;   // a BV bound
  bool integer = false;  // inside an integer marker block, or an LI or UI bound
};

// A COLUMNS value: `column` and `row` are ids of the name tables.
struct Triple {
  std::uint32_t column;
  std::uint32_t row;
  double value;
};

// The triples in file order, in blocks of fixed size: the list grows without
// copying, and its reader can give back each block once it is past it.
class TripleBlocks {
 public:
  // Exercised by bench/core/translate/mps_reader_bench.cpp, BM_MpsParse and BM_MpsBuild (mean model, 3 * 2^20 triples).
  static constexpr std::size_t kBlock = std::size_t{1} << 16;

  std::size_t size() const { return size_; }
  void push(const Triple& t) {
    if (size_ % kBlock == 0) blocks_.emplace_back(kBlock);
    blocks_.back()[size_ % kBlock] = t;
    ++size_;
  }
  std::size_t block_count() const { return blocks_.size(); }
  // Block `b`: its triples are `[0, block_size(b))`.
  Triple* block(std::size_t b) { return blocks_[b].get(); }
  const Triple* block(std::size_t b) const { return blocks_[b].get(); }
  std::size_t block_size(std::size_t b) const {
    return b + 1 < blocks_.size() ? kBlock : size_ - b * kBlock;
  }
  void release(std::size_t b) { blocks_[b].reset(); }
  void clear() {
    blocks_.clear();
    blocks_.shrink_to_fit();
    size_ = 0;
  }

 private:
  std::vector<PageBlock<Triple>> blocks_;
  std::size_t size_ = 0;
};

struct ParsedMps {
  std::optional<std::string> name;  // the rest of the NAME line, white space inside kept
  Sense sense = Sense::Min;
  std::uint32_t objective = 0;  // the objective row's id
  NameTable rows;
  BlockList<RowInfo> row_info;          // by row id
  std::vector<std::uint32_t> declared;  // row ids in ROWS order
  // Every column named in COLUMNS or BOUNDS (only the former are columns of
  // the model; the parser refuses the others).
  NameTable columns;
  std::vector<ColumnInfo> column_info;  // by column id
  std::vector<ColumnBounds> column_bounds;
  TripleBlocks triples;
  std::vector<QuadEntry> quadratic_objective;
  // QCMATRIX entries in file order, by row id: `quadratic_rows[row]` indexes
  // `quadratic_lists`.
  OrderedMap<std::uint32_t, std::uint32_t> quadratic_rows;
  std::vector<std::vector<QuadEntry>> quadratic_lists;
};

// Reads MPS text given in pieces, each a run of whole lines (ending in a line
// feed, except the last piece), in order.
class Parser {
 public:
  Parser();
  ~Parser();
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // Reads the lines of `piece`: ok to go on, or the first failure. Once the
  // reading has stopped (a failure, or the data line after ENDATA) further
  // pieces are not looked at.
  Status feed(std::string_view piece);
  bool stopped() const;
  // The record, once every piece is read; fails as the end of the text may.
  Result<ParsedMps> finish();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// The record of `text`, or the first failure (kind `Translation`).
Result<ParsedMps> parse(std::string_view text);

}  // namespace ov::mps
