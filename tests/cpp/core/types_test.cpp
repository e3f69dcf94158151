// Tests of the core value types: the fixed codes and texts the other
// subsystems rely on, padded enum texts, the sense parse, bound texts, the
// one-byte sets and the one-sided specs test.
#include "core/types.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace ov {
namespace {

// Renders a value through the appending write into a fresh string; the default spec means no
// padding and no cut.
template <class E>
std::string written(E value, FormatSpec spec = {}) {
  std::string out;
  write(out, value, spec);
  return out;
}

// Pins each enum's numeric code, counting from 0 in declaration order, and its text. Sense uses
// the long words rather than its member names.
TEST(Types, EnumCodesAndTexts) {
  struct Case {
    int code;
    int expected_code;
    std::string_view text;
    std::string_view expected_text;
  };
  const Case cases[] = {
      {int(Vtype::Binary), 0, to_text(Vtype::Binary), "Binary"},
      {int(Vtype::InvertedBinary), 1, to_text(Vtype::InvertedBinary), "InvertedBinary"},
      {int(Vtype::Spin), 2, to_text(Vtype::Spin), "Spin"},
      {int(Vtype::Integer), 3, to_text(Vtype::Integer), "Integer"},
      {int(Vtype::Real), 4, to_text(Vtype::Real), "Real"},
      {int(Sense::Min), 0, to_text(Sense::Min), "Minimize"},
      {int(Sense::Max), 1, to_text(Sense::Max), "Maximize"},
      {int(Comparator::Eq), 0, to_text(Comparator::Eq), "=="},
      {int(Comparator::Le), 1, to_text(Comparator::Le), "<="},
      {int(Comparator::Ge), 2, to_text(Comparator::Ge), ">="},
      {int(Ctype::Unconstrained), 0, to_text(Ctype::Unconstrained), "Unconstrained"},
      {int(Ctype::Equality), 1, to_text(Ctype::Equality), "Equality"},
      {int(Ctype::Inequality), 2, to_text(Ctype::Inequality), "Inequality"},
      {int(Ctype::LessEqual), 3, to_text(Ctype::LessEqual), "LessEqual"},
      {int(Ctype::GreaterEqual), 4, to_text(Ctype::GreaterEqual), "GreaterEqual"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected_text);
    EXPECT_EQ(c.code, c.expected_code);
    EXPECT_EQ(c.text, c.expected_text);
  }
  // The fixed text of the error reported when an enum text matches no member.
  EXPECT_EQ(EnumParseError::kText, "Matching variant not found");
}

TEST(Types, EnumTextsArePaddedStrings) {
  struct Case {
    std::string actual;
    std::string_view expected;
  };
  // FormatSpec fields are fill, alignment, width and precision in that order. Precision cuts
  // before width pads: GreaterEqual cut to 7 is "Greater", and width 8 right-aligns it with one
  // space. Centering the 8-character "Maximize" in 11 puts 1 fill left and 2 right. Unset
  // alignment pads on the right, and a width below the length cuts nothing.
  const Case cases[] = {
      {written(Vtype::Binary), "Binary"},
      {written(Vtype::Binary, {U' ', Align::Right, 16, {}}), "          Binary"},
      {written(Vtype::Binary, {U' ', Align::Unset, {}, 3}), "Bin"},
      {written(Vtype::InvertedBinary, {U' ', Align::Right, 4, {}}), "InvertedBinary"},
      {written(Sense::Max, {U'-', Align::Center, 11, {}}), "-Maximize--"},
      {written(Comparator::Le, {U' ', Align::Unset, 4, {}}), "<=  "},
      {written(Ctype::GreaterEqual, {U' ', Align::Right, 8, 7}), " Greater"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected);

  // write appends after any text already in the string rather than replacing it.
  std::string out = "x=";
  write(out, Vtype::Spin);
  EXPECT_EQ(out, "x=Spin");
}

TEST(TypesSense, ParseAcceptsExactlyFourTexts) {
  struct Case {
    std::string_view text;
    std::optional<Sense> expected;
  };
  // Only the four exact, case-sensitive texts parse. Surrounding spaces, other cases, prefixes,
  // longer words and a trailing NUL all give an empty result. The last view is built with an
  // explicit length of 4 so the NUL stays inside it.
  const Case cases[] = {
      {"Min", Sense::Min},       {"Minimize", Sense::Min}, {"Max", Sense::Max},
      {"Maximize", Sense::Max},  {"MINIMIZE", {}},         {"minimize", {}},
      {"min", {}},               {" Min", {}},             {"Max ", {}},
      {"", {}},                  {"Minimise", {}},         {"Maxi", {}},
      {"MinMax", {}},            {std::string_view("Min\0", 4), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(parse_sense(c.text), c.expected);
  }
}

TEST(TypesBound, TextIsUnboundedOrDefaultNumber) {
  struct Case {
    Bound bound;
    std::string_view expected;
  };
  // A value bound uses the default number text, so 1e21 is written out in full and -0.0 keeps its
  // sign. Infinity and NaN have fixed words, and an unbounded bound prints its own word.
  const Case cases[] = {
      {Bound::value(3.0), "3"},
      {Bound::value(-1.0), "-1"},
      {Bound::value(0.1), "0.1"},
      {Bound::value(-0.0), "-0"},
      {Bound::value(1e21), "1000000000000000000000"},
      {Bound::value(std::numeric_limits<double>::infinity()), "inf"},
      {Bound::value(std::numeric_limits<double>::quiet_NaN()), "NaN"},
      {Bound::unbounded(), "Unbounded"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_string(c.bound), c.expected);
    // write appends the same text as to_string after the existing "[".
    std::string out = "[";
    write(out, c.bound);
    EXPECT_EQ(out, "[" + std::string(c.expected));
  }
}

TEST(TypesBound, EqualityIsExactAndKindAware) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Bound equality checks the kind first and then compares values with ==. So 0.0 equals -0.0, NaN
  // never equals itself, and one ulp above 1.0 differs. Bounds compare both ends.
  EXPECT_EQ(Bound::unbounded(), Bound::unbounded());
  EXPECT_EQ(Bound::value(0.0), Bound::value(-0.0));
  EXPECT_NE(Bound::value(0.0), Bound::unbounded());
  EXPECT_NE(Bound::value(1.0), Bound::value(1.0 + 0x1p-52));
  EXPECT_NE(Bound::value(nan), Bound::value(nan));
  EXPECT_NE((Bounds{Bound::value(0), Bound::value(1)}), (Bounds{Bound::value(0), Bound::unbounded()}));
}

TEST(TypesSets, BuiltFromLists) {
  struct VCase {
    std::vector<Vtype> list;
    std::uint8_t bits;
  };
  // VtypeSet sets bit n for the Vtype with code n, and repeats change nothing. Spin (code 2) plus
  // Binary (code 0) gives 0x04|0x01 = 0x05, and all five give 0x1F.
  const VCase vcases[] = {
      {{}, 0x00},
      {{Vtype::Binary}, 0x01},
      {{Vtype::Real, Vtype::Real, Vtype::Real}, 0x10},
      {{Vtype::Spin, Vtype::Binary, Vtype::Spin}, 0x05},
      {{Vtype::Binary, Vtype::InvertedBinary, Vtype::Spin, Vtype::Integer, Vtype::Real}, 0x1F},
  };
  for (const VCase& c : vcases) EXPECT_EQ(VtypeSet::from_vtypes(c.list).bits, c.bits);

  struct CCase {
    std::vector<Ctype> list;
    std::uint8_t bits;
  };
  // CtypeSet expands Inequality into its own bit 0x04 plus LessEqual 0x08 and GreaterEqual 0x10,
  // which is 0x1C. Equality added gives 0x1E. LessEqual with Inequality is still 0x1C, since the
  // direction bit is already set.
  const CCase ccases[] = {
      {{}, 0x00},
      {{Ctype::Unconstrained}, 0x01},
      {{Ctype::Equality}, 0x02},
      {{Ctype::Inequality}, 0x1C},
      {{Ctype::LessEqual}, 0x08},
      {{Ctype::GreaterEqual, Ctype::GreaterEqual}, 0x10},
      {{Ctype::Equality, Ctype::Inequality}, 0x1E},
      {{Ctype::LessEqual, Ctype::Inequality}, 0x1C},
  };
  for (const CCase& c : ccases) EXPECT_EQ(CtypeSet::from_ctypes(c.list).bits, c.bits);

  VtypeSet binary_spin = VtypeSet::from_vtypes(std::vector{Vtype::Binary, Vtype::Spin});
  EXPECT_TRUE(binary_spin.contains(Vtype::Spin));
  EXPECT_FALSE(binary_spin.contains(Vtype::InvertedBinary));
  CtypeSet inequality = CtypeSet::from_ctypes(std::vector{Ctype::Inequality});
  // Because of that expansion, a set built from Inequality alone contains both directions.
  EXPECT_TRUE(inequality.contains(Ctype::LessEqual));
  EXPECT_TRUE(inequality.contains(Ctype::GreaterEqual));
  EXPECT_FALSE(inequality.contains(Ctype::Equality));
}

// Shorthands that build the sets from a list in one call.
VtypeSet vtypes(std::vector<Vtype> list) { return VtypeSet::from_vtypes(list); }
CtypeSet ctypes(std::vector<Ctype> list) { return CtypeSet::from_ctypes(list); }

// The shape a model reports: the get_specs side never sets Inequality or
// Unconstrained, only the direction members.
CtypeSet model_constraints(std::vector<Ctype> directions) { return ctypes(std::move(directions)); }

// Sets every field: degree 2, constraint degree 1 and 10 variables, which the break values in
// EveryFieldIsChecked each exceed by one.
ModelSpecs full_specs() {
  return ModelSpecs{Sense::Min, vtypes({Vtype::Binary}), model_constraints({Ctype::LessEqual}),
                    2, 1, 10};
}

TEST(TypesSpecs, SatisfiesFieldRules) {
  const std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    const char* name;
    ModelSpecs specs;
    ModelSpecs requirement;
    bool expected;
  };
  // The rules these cases show: a field unset in the requirement always passes, and one set in the
  // requirement but unset in the specs fails. Sense must be equal. Each numeric limit passes when
  // the specs' value is at most the requirement's, compared unsigned. The specs' vtypes and
  // constraints must be subsets of the requirement's, using the expanded constraint set, so empty
  // sets always pass and Unconstrained admits only an empty set.
  const Case cases[] = {
      {"nothing against nothing", {}, {}, true},
      {"full against nothing", full_specs(), {}, true},
      {"full against itself", full_specs(), full_specs(), true},
      {"nothing against sense", {}, {.sense = Sense::Min}, false},
      {"nothing against empty vtypes", {}, {.vtypes = VtypeSet{}}, false},
      {"nothing against degree", {}, {.max_degree = kMax}, false},
      {"sense equal", {.sense = Sense::Max}, {.sense = Sense::Max}, true},
      {"sense differs", {.sense = Sense::Max}, {.sense = Sense::Min}, false},
      {"degree at limit", {.max_degree = 3}, {.max_degree = 3}, true},
      {"degree above limit", {.max_degree = 4}, {.max_degree = 3}, false},
      {"degree zero against zero", {.max_degree = 0}, {.max_degree = 0}, true},
      {"degree below limit", {.max_degree = 0}, {.max_degree = kMax}, true},
      {"degree at the top", {.max_degree = kMax}, {.max_degree = kMax}, true},
      {"degree compares unsigned", {.max_degree = kMax}, {.max_degree = 0}, false},
      {"constraint degree at limit", {.max_constraint_degree = 2}, {.max_constraint_degree = 2},
       true},
      {"constraint degree above", {.max_constraint_degree = 3}, {.max_constraint_degree = 2},
       false},
      {"variables at limit", {.max_num_variables = 7}, {.max_num_variables = 7}, true},
      {"variables above", {.max_num_variables = 8}, {.max_num_variables = 7}, false},
      {"vtypes subset", {.vtypes = vtypes({Vtype::Binary})},
       {.vtypes = vtypes({Vtype::Binary, Vtype::Spin})}, true},
      {"vtypes superset", {.vtypes = vtypes({Vtype::Binary, Vtype::Spin})},
       {.vtypes = vtypes({Vtype::Binary})}, false},
      {"vtypes extra member", {.vtypes = vtypes({Vtype::Binary, Vtype::Integer})},
       {.vtypes = vtypes({Vtype::Binary})}, false},
      {"vtypes empty against empty", {.vtypes = VtypeSet{}}, {.vtypes = VtypeSet{}}, true},
      {"vtypes empty against some", {.vtypes = VtypeSet{}}, {.vtypes = vtypes({Vtype::Real})},
       true},
      {"vtypes disjoint", {.vtypes = vtypes({Vtype::Real})}, {.vtypes = vtypes({Vtype::Integer})},
       false},
      {"inequality admits Le", {.constraints = model_constraints({Ctype::LessEqual})},
       {.constraints = ctypes({Ctype::Inequality})}, true},
      {"inequality admits Ge", {.constraints = model_constraints({Ctype::GreaterEqual})},
       {.constraints = ctypes({Ctype::Inequality})}, true},
      {"inequality admits both directions",
       {.constraints = model_constraints({Ctype::LessEqual, Ctype::GreaterEqual})},
       {.constraints = ctypes({Ctype::Inequality})}, true},
      {"inequality admits no constraints", {.constraints = CtypeSet{}},
       {.constraints = ctypes({Ctype::Inequality})}, true},
      {"inequality rejects Eq",
       {.constraints = model_constraints({Ctype::Equality, Ctype::LessEqual})},
       {.constraints = ctypes({Ctype::Inequality})}, false},
      {"unconstrained admits no constraints", {.constraints = CtypeSet{}},
       {.constraints = ctypes({Ctype::Unconstrained})}, true},
      {"unconstrained rejects Le", {.constraints = model_constraints({Ctype::LessEqual})},
       {.constraints = ctypes({Ctype::Unconstrained})}, false},
      {"unconstrained rejects Eq", {.constraints = model_constraints({Ctype::Equality})},
       {.constraints = ctypes({Ctype::Unconstrained})}, false},
      {"LessEqual alone rejects Ge", {.constraints = model_constraints({Ctype::GreaterEqual})},
       {.constraints = ctypes({Ctype::LessEqual})}, false},
  };
  for (const Case& c : cases) {
    // Labels any failure with the case name.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.specs.satisfies(c.requirement), c.expected);
  }
}

// Every field takes part: breaking any single one of them in an otherwise
// matching pair fails the test, and dropping it from the requirement passes.
TEST(TypesSpecs, EveryFieldIsChecked) {
  // break_specs makes one field of full_specs fail against an unchanged full_specs; unset clears
  // that field by resetting its optional.
  struct Field {
    const char* name;
    std::function<void(ModelSpecs&)> break_specs;
    std::function<void(ModelSpecs&)> unset;
  };
  // Each break falls just outside the full requirement: the other sense, an extra vtype, a
  // constraint kind it lacks, or a limit one higher.
  const Field fields[] = {
      {"sense", [](ModelSpecs& s) { s.sense = Sense::Max; },
       [](ModelSpecs& s) { s.sense.reset(); }},
      {"vtypes", [](ModelSpecs& s) { s.vtypes = vtypes({Vtype::Binary, Vtype::Real}); },
       [](ModelSpecs& s) { s.vtypes.reset(); }},
      {"constraints",
       [](ModelSpecs& s) { s.constraints = model_constraints({Ctype::Equality}); },
       [](ModelSpecs& s) { s.constraints.reset(); }},
      {"max_degree", [](ModelSpecs& s) { s.max_degree = 3; },
       [](ModelSpecs& s) { s.max_degree.reset(); }},
      {"max_constraint_degree", [](ModelSpecs& s) { s.max_constraint_degree = 2; },
       [](ModelSpecs& s) { s.max_constraint_degree.reset(); }},
      {"max_num_variables", [](ModelSpecs& s) { s.max_num_variables = 11; },
       [](ModelSpecs& s) { s.max_num_variables.reset(); }},
  };
  for (const Field& f : fields) {
    SCOPED_TRACE(f.name);
    ModelSpecs specs = full_specs();
    ModelSpecs requirement = full_specs();
    f.break_specs(specs);
    EXPECT_FALSE(specs.satisfies(requirement));
    // Dropping the broken field from the requirement makes the same pair pass, which shows that
    // field alone caused the failure.
    f.unset(requirement);
    EXPECT_TRUE(specs.satisfies(requirement));

    // A description missing the field fails a requirement that sets it.
    ModelSpecs missing = full_specs();
    f.unset(missing);
    EXPECT_FALSE(missing.satisfies(full_specs()));
    // Leaving out a field only in the requirement still passes.
    EXPECT_TRUE(full_specs().satisfies(missing));
  }
}

}  // namespace
}  // namespace ov
