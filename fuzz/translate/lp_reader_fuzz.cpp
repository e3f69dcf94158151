// The LP reader on arbitrary text. Whatever it accepts, and the writer can
// hold, must write and read back to an equal model: the same objective,
// constraints under the same keys, and the same name, type and bounds for
// every variable the model uses. The text is also read as one expression
// both ways the reader has: straight from the text, where it is plain
// linear text, and through its tokens, as written and as one group; all
// three must agree. Read in pieces of a few lines, as a file is, the text
// must give the same model or fail with the same error as read whole (or,
// refused for the budget of multiplying out, be parsed to the same
// products); from a str, it must be parsed alike.
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "../serializer/fuzz_support.h"
#include "translate/model/lp/parsed_lp.h"
#include "translate/model/ordered_collection.h"

namespace {

using namespace ov;

bool same_variables(const Model& a, const Model& b) {
  for (VarId id : translate::model_variable_ids(a)) {
    Variable va(a.environment(), id);
    const std::string name = va.name().expect();
    auto vb = b.environment().get_variable(name);
    if (!vb.ok()) return false;
    if (va.vtype().expect() != vb->vtype().expect()) return false;
    const Bounds ba = va.bounds().expect();
    const Bounds bb = vb->bounds().expect();
    if (ba != bb) return false;
  }
  return true;
}

// The same number: the same bits, or both NaN (a NaN equals nothing by ==).
bool same_double(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b)); }

// Every non-zero term of `a` has the same bias in `b`, matched by variable
// names; the environments themselves may differ (unused variables are not
// written in every case).
bool terms_within(const Expression& a, const Expression& b) {
  auto env_a = a.env().read();
  auto env_b = b.env().read();
  bool equal = true;
  std::vector<VarId> ids;
  translate::for_each_term(a, [&](const translate::TermItem& item) {
    if (!equal) return;
    ids.clear();
    for (VarId id : item.ids) {
      auto found = env_b->find_id(env_a->record(id).name);
      if (!found) {
        equal = false;
        return;
      }
      ids.push_back(*found);
    }
    double other = b.offset();
    if (ids.size() == 1) other = b.get_linear(ids[0]);
    if (ids.size() == 2) other = b.get_quadratic(ids[0], ids[1]);
    if (ids.size() > 2) other = b.get_higher_order(ids);
    equal = same_double(item.bias, other);
  });
  return equal;
}

bool same_expression(const Expression& a, const Expression& b) {
  return terms_within(a, b) && terms_within(b, a) && same_double(a.offset(), b.offset());
}

bool same_model(const Model& a, const Model& b) {
  if (a.name() != b.name()) return false;
  // An objective without terms is written as an empty line, which reads as a minimisation.
  const bool empty_objective = translate::ExpressionTerms(a.objective()).next() == std::nullopt;
  if (!empty_objective && a.sense() != b.sense()) return false;
  if (!same_expression(a.objective(), b.objective())) return false;
  if (a.constraints().size() != b.constraints().size()) return false;
  for (std::size_t i = 0; i < a.constraints().size(); ++i) {
    const auto& ea = a.constraints().at_index(i);
    const auto& eb = b.constraints().at_index(i);
    if (ea.key != eb.key || ea.value.comparator() != eb.value.comparator() ||
        !same_double(ea.value.rhs(), eb.value.rhs()) || !same_expression(ea.value.lhs(), eb.value.lhs())) {
      return false;
    }
  }
  return same_variables(a, b) && same_variables(b, a);
}

void check_direct_reading(std::string_view text) {
  const SharedEnvironment env = SharedEnvironment::new_empty();
  lp::NameTable direct_names;
  lp::detail::TermBuffers buffers(0);
  std::size_t count = 0;
  const std::optional<Expression> direct = lp::detail::read_linear(text, direct_names, env, buffers, count);
  lp::NameTable names;
  auto tokens = lp::tokenize(text, names);
  if (!direct) {
    // Given up: only names the tokens intern first were interned.
    if (direct_names.size() > names.size()) ov::fuzz::finding("direct reading interned names the tokens do not");
    for (std::uint32_t k = 0; k < direct_names.size(); ++k) {
      if (direct_names.name(k) != names.name(k)) ov::fuzz::finding("direct reading interned names out of order");
    }
    return;
  }
  if (!tokens.ok() || !lp::detail::is_linear(*tokens)) ov::fuzz::finding("direct reading took text its tokens refuse");
  if (tokens->size() != count) ov::fuzz::finding("direct reading counted other tokens");
  if (names.size() != direct_names.size()) ov::fuzz::finding("direct reading interned other names");
  for (std::uint32_t k = 0; k < names.size(); ++k) {
    if (direct_names.name(k) != names.name(k)) ov::fuzz::finding("direct reading interned other names");
  }
  std::vector<lp::detail::VarRef> identity;
  for (std::uint32_t k = 0; k < names.size(); ++k) identity.push_back({k, Vtype::Real});
  const Expression want = lp::detail::evaluate_interned(*tokens, env, identity).expect();
  const auto same_linear = [&](const Expression& want) {
    const auto& got_terms = direct->linear().biases();
    const auto& want_terms = want.linear().biases();
    bool same = got_terms.size() == want_terms.size() && same_double(direct->offset(), want.offset()) &&
                !want.quadratic() && !want.higher_order();
    for (std::size_t i = 0; same && i < got_terms.size(); ++i) {
      same = got_terms[i].idx == want_terms[i].idx && same_double(got_terms[i].bias, want_terms[i].bias);
    }
    return same;
  };
  if (!same_linear(want)) ov::fuzz::finding("direct reading gives another expression than the tokens");
  // As one group, which only the general evaluation reads, it is the same
  // expression too (the group's names are the text's, in the same order).
  lp::NameTable group_names;
  auto group_tokens = lp::tokenize("( " + std::string(text) + " )", group_names);
  if (!group_tokens.ok()) ov::fuzz::finding("plain linear text as a group does not scan");
  auto group = lp::detail::evaluate_interned(*group_tokens, env, identity);
  if (!group.ok()) ov::fuzz::finding("plain linear text as a group is refused", group.error().message().c_str());
  if (!same_linear(*group)) ov::fuzz::finding("plain linear text as a group gives another expression");
}

// The text read whole and read in pieces of at most a few bytes (a longer
// line alone; the piece size varies with the text, so pieces end in many
// places), each built into a model.
Result<Model> read_with(std::string_view text, std::size_t piece_bytes, lp::Origin origin) {
  OV_TRY(lp::ParsedLp parsed, lp::parse_in_pieces(text, piece_bytes, origin));
  return lp::build_model(std::move(parsed));
}

// What building a parsed text multiplies out, and so spends of the budget:
// the token count the budget is made of, the tokens of the expressions kept
// for the build, and the names they stand for, in order.
bool same_products(const lp::ParsedLp& a, const lp::ParsedLp& b) {
  if (a.scanned_tokens != b.scanned_tokens || a.tokens != b.tokens || a.names.size() != b.names.size() ||
      a.objective.begin != b.objective.begin || a.objective.end != b.objective.end ||
      a.constraints.size() != b.constraints.size() || a.linear_constraints.size() != b.linear_constraints.size() ||
      a.linear_objective.has_value() != b.linear_objective.has_value()) {
    return false;
  }
  for (std::size_t i = 0; i < a.constraints.size(); ++i) {
    if (a.constraints[i].lhs.begin != b.constraints[i].lhs.begin || a.constraints[i].lhs.end != b.constraints[i].lhs.end) {
      return false;
    }
  }
  for (std::uint32_t k = 0; k < a.names.size(); ++k) {
    if (a.names.name(k) != b.names.name(k)) return false;
  }
  return true;
}

// The refusal of the budget, told by its whole text: an error quoting a
// line of the text may hold any part of it.
bool over_budget(const Error& e) {
  static const std::string kText = "translation error: LP expression too large to multiply out: its products exceed " +
                                   std::to_string(lp::kExpansionCap) + " terms, or " +
                                   std::to_string(lp::kExpansionPerToken) + " per token of the text";
  return e.message() == kText;
}

// Where the text comes from changes only the parsing's refusal of text
// without a header, so from a str the parsing alone is held against the
// same reading in pieces. From a file, `refused` is the refusal of the
// whole text when it was read already: reading an input whose products
// take the whole budget again would only add its cost. A text refused for
// the budget spent it all on its products, the dearest work a text can ask
// for: read in pieces, it is only parsed, and its products must be those of
// the whole text parsed, which the same build then refuses alike.
void check_pieces(std::string_view text, lp::Origin origin, const std::optional<Error>& refused) {
  try {
    if (origin == lp::Origin::File && refused && over_budget(*refused)) {
      auto whole = lp::parse(text, origin);
      auto pieces = lp::parse_in_pieces(text, 1 + text.size() % 61, origin);
      if (!whole.ok() || !pieces.ok()) ov::fuzz::finding("a text refused for its products does not parse");
      if (!same_products(*whole, *pieces)) ov::fuzz::finding("read in pieces, the text has other products");
      return;
    }
    if (origin == lp::Origin::Str) {
      auto whole = lp::parse_in_pieces(text, text.size() + 1, origin);
      auto pieces = lp::parse_in_pieces(text, 1 + text.size() % 61, origin);
      if (whole.ok() != pieces.ok() || (!whole.ok() && whole.error().message() != pieces.error().message())) {
        ov::fuzz::finding("read in pieces from a str, the text is parsed differently");
      }
      return;
    }
    Result<Model> whole = refused ? Result<Model>(*refused) : read_with(text, text.size() + 1, origin);
    auto pieces = read_with(text, 1 + text.size() % 61, origin);
    if (whole.ok() != pieces.ok()) ov::fuzz::finding("read in pieces, the text is accepted differently");
    if (!whole.ok()) {
      if (whole.error().message() != pieces.error().message() || whole.error().kind() != pieces.error().kind()) {
        ov::fuzz::finding("read in pieces, the text fails differently", pieces.error().message().c_str());
      }
      return;
    }
    if (!same_model(*whole, *pieces)) ov::fuzz::finding("read in pieces, the text gives another model");
  } catch (const InternalFailure& f) {
    ov::fuzz::finding("internal failure reading in pieces", f.what());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::optional<Error> refused;
  ov::fuzz::run_reader(
      [&] {
        auto read = lp::read_model(ov::fuzz::as_view(data, size));
        if (!read.ok()) refused = read.error();
        return read;
      },
      [](const Model& first) {
        auto text = lp::render_model(first);
        if (!text.ok()) return;  // a model the text cannot hold
        auto second = lp::read_model(*text);
        if (!second.ok()) ov::fuzz::finding("written LP text does not read back");
        if (!same_model(first, *second)) ov::fuzz::finding("LP text reads back to a different model");
      });
  check_direct_reading(ov::fuzz::as_view(data, size));
  check_pieces(ov::fuzz::as_view(data, size), lp::Origin::File, refused);
  check_pieces(ov::fuzz::as_view(data, size), lp::Origin::Str, std::nullopt);
  return 0;
}
