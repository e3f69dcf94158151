// The LP reader's second phase: constraint lines and expressions. The lines
// of the constraints section are joined into constraints by their operator
// (one scanner finds and counts the operators of a text), each split into
// label, left side, operator and right-hand side; linear expressions are
// evaluated as they are read, on provisional ids, and the others kept as
// tokens until the variables exist.
#include <algorithm>

#include "core/util/hash_ahead.h"
#include "translate/model/lp/parser.h"
#include "translate/model/text_reader.h"

namespace ov::lp::reading {

namespace {

using translate::translation_error;

// How many constraints have their room in the collection mapped at a time
// (some 300 KB; exercised by bench/core/translate/lp_reader_bench.cpp,
// BM_LpParse, the mean model of 2^20 rows).
constexpr std::size_t kConstraintStretch = 2048;

// The operator of a constraint's text: the first of `kOperators` that occurs
// in it at all, and its first place.
FoundOperator find_operator(std::string_view s) {
  OperatorCounts counts;
  counts.add(s);
  return counts.found();
}

// `parse_number`, a whole number of a few digits (most right-hand sides)
// read inline, as it reads it.
[[gnu::always_inline]] inline std::optional<double> rhs_number(std::string_view text) {
  if (const std::optional<double> whole = detail::small_whole_number(text)) return whole;
  return parse_number(text);
}

}  // namespace

std::string ConstraintJoiner::take_unfinished() {
  std::string lines = std::move(pending_);
  pending_.clear();
  counts_ = OperatorCounts{};
  return lines;
}

// The one choice between the fast linear path and the general one: each
// form is named by `ExpressionForm`, tried in its order.
[[gnu::always_inline]] inline Status Parser::read_expression(std::string_view text, bool at_once,
                                                             std::optional<Expression>& linear, ExpressionForm& form) {
  form = ExpressionForm::Plain;
  if (at_once &&
      detail::read_linear_into(linear, text, out_.names, env_handle(), scratch_.buffers, out_.scanned_tokens)) {
    return ok_status();
  }
  OV_CHECK(tokenize_into(text, out_.names, scratch_.tokens));
  out_.scanned_tokens += scratch_.tokens.size();
  form = ExpressionForm::Tokens;
  if (at_once && detail::is_linear(scratch_.tokens)) {
    linear = evaluate_now();
    form = ExpressionForm::Linear;
  }
  return ok_status();
}

Status Parser::end_objective() {
  if (objective_.stored) return translation_error(kMultipleObjectives);
  out_.sense = section_.header != nullptr && section_.header->maximise ? Sense::Max : Sense::Min;
  reset_scratch();
  // A section of one line is read where it lies, the others from the lines
  // kept (each after a blank, which changes nothing that reads them).
  const std::string kept = std::move(objective_.text);
  std::string().swap(objective_.text);
  const std::string_view text = objective_.line_held ? objective_.line : std::string_view(kept);
  objective_.line_held = false;
  std::optional<Expression> linear;
  ExpressionForm form;
  OV_CHECK(read_expression(text, true, linear, form));
  if (form == ExpressionForm::Tokens) {
    out_.objective.begin = out_.tokens.size();
    out_.tokens.insert(out_.tokens.end(), scratch_.tokens.begin(), scratch_.tokens.end());
    out_.objective.end = out_.tokens.size();
  } else {
    out_.linear_objective = std::move(*linear);
  }
  objective_.stored = true;
  return ok_status();
}

void Parser::reset_scratch() {
  // A long expression (an objective naming every variable) leaves room for
  // millions of tokens and terms: given back, not kept for the short ones after it.
  // Exercised by bench/core/translate/lp_reader_bench.cpp, BM_LpParse (mean model: one objective over 2^20 columns).
  constexpr std::size_t kKept = std::size_t{1} << 16;
  if (scratch_.tokens.capacity() > kKept || scratch_.buffers.linear.capacity() > kKept) {
    Tokens().swap(scratch_.tokens);
    scratch_.buffers = detail::TermBuffers(0);
  }
  scratch_.tokens.clear();
}

Expression Parser::evaluate_now() {
  // Names are their own ids until the variables exist; nothing in a linear
  // expression depends on a variable's type.
  for (auto k = static_cast<std::uint32_t>(scratch_.identity.size()); k < out_.names.size(); ++k) {
    scratch_.identity.push_back({k, Vtype::Real});
  }
  // A linear expression never fails, nor does it spend the budget of multiplying out.
  return detail::evaluate_interned(scratch_.tokens, out_.env, scratch_.identity, scratch_.buffers).expect();
}

// Always inline, as are the steps below: every constraint passes through them.
[[gnu::always_inline]] inline bool Parser::add_linear_constraint(Expression&& lhs,
                                                                 std::optional<std::string_view> name,
                                                                 std::uint64_t hash, double rhs,
                                                                 Comparator comparator) {
  if (name) return out_.linear_constraints.emplace_named_hashed(std::move(lhs), comparator, *name, rhs, hash).ok();
  Result<Constraint> c = Constraint::make(std::move(lhs), comparator, std::nullopt, rhs);
  if (!c.ok()) return false;
  return out_.linear_constraints.add_constraint(std::move(*c)).ok();
}


[[gnu::always_inline]] inline Status Parser::read_constraint(std::size_t k, std::uint64_t hash, std::size_t colon) {
  const std::string_view piece = trim(section_.lines[k]);
  if (piece.empty()) return ok_status();
  std::string_view rest = piece;
  std::optional<std::string_view> name;
  // Trimming a piece takes white space only, which holds no ':'.
  const std::size_t trimmed = static_cast<std::size_t>(piece.data() - section_.lines[k].data());
  if (const std::size_t c = colon == std::string_view::npos ? colon : colon - trimmed; c != std::string_view::npos) {
    name = trim(piece.substr(0, c));
    rest = trim(piece.substr(c + 1));
  }
  const auto [op, at] = operator_of_piece(k, piece, rest);
  if (op == nullptr) return translation_error("No comparison operator found in constraint: " + std::string(piece));
  const std::string_view lhs_text = rest.substr(0, at);
  reset_scratch();
  // Linear constraints are built at once, as long as none before them
  // waits for the variables: the collection keeps the order of the text,
  // and a constraint refused here is refused again, in its place, later.
  std::optional<Expression> lhs;
  ExpressionForm form;
  OV_CHECK(read_expression(lhs_text, out_.constraints.empty(), lhs, form));
  const std::string_view rhs_text = rest.substr(at + op->text.size());
  const std::optional<double> rhs = rhs_number(trim(rhs_text));
  if (!rhs) {
    return translation_error("Invalid RHS value '" + std::string(rhs_text) + "' for constraint '" +
                             std::string(piece) + "'");
  }
  ConstraintRecord rec;
  rec.rhs = *rhs;
  rec.comparator = op->comparator;
  if (lhs && add_linear_constraint(std::move(*lhs), name, hash, rec.rhs, rec.comparator)) return ok_status();
  // Refused: kept as tokens, to be refused in its place. Plain text was
  // read without them, but its names are interned already.
  if (form == ExpressionForm::Plain) OV_CHECK(tokenize_into(lhs_text, out_.names, scratch_.tokens));
  keep_constraint_tokens(std::move(rec), name);
  return ok_status();
}

Status Parser::read_constraints(std::size_t count) {
  make_room_for_constraints(count);
  // Labels are hashed kAhead pieces early and their slots in the collection
  // loaded meanwhile, so that the cache misses of inserting them overlap.
  // The place of each piece's first ':' is kept too, for reading the piece.
  ConstraintCollection& collection = out_.linear_constraints;
  struct Label {
    std::uint64_t hash;
    std::size_t colon;
  };
  auto labels = hash_ahead<kAhead, Label>(count, [&](std::size_t k, Label& label) {
    const std::string_view piece = section_.lines[k];
    label.colon = piece.find(':');
    if (label.colon == std::string_view::npos) return;
    label.hash = collection.key_hash(trim(piece.substr(0, label.colon)));
    collection.prefetch_key(label.hash);
  });
  for (std::size_t k = 0; k < count; ++k) {
    // While constraints join the collection as they are read, each piece
    // adds at most one: the room they fill is mapped a stretch at a time,
    // just ahead of them (as the variables' records are).
    if (k % kConstraintStretch == 0 && out_.constraints.empty()) {
      collection.prefault_entries(std::min(kConstraintStretch, count - k));
    }
    const Label label = labels.take(k);
    OV_CHECK(read_constraint(k, label.hash, label.colon));
  }
  return ok_status();
}

void Parser::make_room_for_constraints(std::size_t count) {
  // One constraint per piece at most: the collection grows by half its
  // room at a time as the pieces come, rather than a little at each piece.
  const std::size_t need = out_.linear_constraints.size() + count;
  if (need <= constraints_.room) return;
  std::size_t room = std::max(need, constraints_.room + constraints_.room / 2);
  if (constraints_.room == 0 && input_.total_bytes > input_.consumed) {
    // The first constraints: the later half of them and as many more as
    // lines of their usual length fill the text after them, so that the
    // collection is not moved while it fills (moving it holds it twice; a
    // list too large costs only memory never touched). The later half
    // tells the usual length: a first row over every column is no measure.
    const std::size_t half = count / 2;
    std::size_t bytes = 0;
    for (std::size_t k = half; k < count; ++k) bytes += section_.lines[k].size() + 2;
    const std::size_t from = std::min(input_.total_bytes, input_.consumed + offset_in_piece(section_.lines[half]));
    const double lines =
        static_cast<double>(input_.total_bytes - from) * static_cast<double>(count - half) / static_cast<double>(bytes);
    room = std::max(room, need - (count - half) + static_cast<std::size_t>(lines));
  }
  constraints_.room = room;
  // The key index too: growing it by doubling would hash every key once
  // more. Its slots take a few bytes per constraint, so a guess too large
  // costs little beside the constraints themselves.
  out_.linear_constraints.reserve(constraints_.room);
}

[[gnu::always_inline]] inline FoundOperator Parser::operator_of_piece(std::size_t k, std::string_view piece,
                                                                      std::string_view rest) const {
  // The operator the line scan found is the one of `rest` too when no
  // operator character lies before `rest` (in the label).
  const std::uint32_t seen = k < constraints_.found.size() ? constraints_.found[k] : kNotFound;
  const auto before = static_cast<std::size_t>(rest.data() - piece.data());
  const auto operator_byte = [](char c) { return c == '<' || c == '=' || c == '>'; };
  if (seen != kNotFound && section_.lines[k].data() == piece.data() &&
      std::none_of(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(before), operator_byte)) {
    return unpack_found(seen, before);
  }
  return find_operator(rest);
}

void Parser::keep_constraint_tokens(ConstraintRecord rec, std::optional<std::string_view> name) {
  if (name) rec.name = std::string(*name);
  rec.lhs.begin = out_.tokens.size();
  out_.tokens.insert(out_.tokens.end(), scratch_.tokens.begin(), scratch_.tokens.end());
  rec.lhs.end = out_.tokens.size();
  out_.constraints.push_back(std::move(rec));
}

}  // namespace ov::lp::reading
