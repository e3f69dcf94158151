/*
 * Tests the MPS writer by comparing rendered text against fixed strings, reading that text back
 * with read_model and checking that the result matches the built model in both directions.
 * Formatting of single numbers is checked on its own. Models the writer must refuse are run as
 * parameterized cases, each paired with the exact error text it must produce. The file tests run
 * in a temporary directory named after the process id, created in SetUp and removed in TearDown.
 * They check truncation, returning the text instead of writing it, leaving a file untouched on
 * refusal, and operating-system errors.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "../translate_test_util.h"
#include "translate/model/mps/reader.h"
#include "translate/model/mps/writer.h"

namespace ov::mps {
namespace {

using namespace ov::testing_translate;

constexpr double kInf = std::numeric_limits<double>::infinity();

// Records a failure without stopping when the writer refuses, and returns an empty string in that
// case so the caller's comparison fails visibly instead of reading an error as text.
std::string render(const Model& m) {
  auto r = render_model(m);
  EXPECT_TRUE(r.ok()) << r.error().message();
  return r.ok() ? *r : std::string();
}

// Each model checked against the other, so a term, constraint or variable
// that either side lacks is seen.
void expect_same_model(const Model& a, const Model& b, const std::string& text) {
  EXPECT_TRUE(Model::equal_contents(a, b)) << text;
  EXPECT_TRUE(Model::equal_contents(b, a)) << text;
}

// Returns the writer's error through describe, or "<ok>" when the writer accepted the model, so
// that a parameterized case compares against a readable value either way.
std::string refusal(const Model& m) {
  auto r = render_model(m);
  EXPECT_FALSE(r.ok());
  return r.ok() ? std::string("<ok>") : describe(r.error());
}

// These cases pin down the rules: whole numbers keep ".0", negative zero keeps its sign, and 1e20
// and 1e-17 are written positionally with no exponent. Digits are kept only as far as needed, as
// 0.1 stays "0.1" while 1.0000000000000002 keeps all its digits. Infinities and NaN get words.
TEST(MpsFormatNumber, Forms) {
  const std::pair<double, const char*> cases[] = {
      {3.0, "3.0"},
      {-2.0, "-2.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1e20, "100000000000000000000.0"},
      {1e-17, "0.00000000000000001"},
      {-1e-17, "-0.00000000000000001"},
      {2.2e-16, "0.00000000000000022"},
      {2.5, "2.5"},
      {0.1, "0.1"},
      {1.0000000000000002, "1.0000000000000002"},
      {1.5e-7, "0.00000015"},
      {kInf, "inf"},
      {-kInf, "-inf"},
      {std::nan(""), "NaN"},
  };
  // The failure message streams the input double, so a mismatch shows which case broke.
  for (const auto& [x, text] : cases) EXPECT_EQ(format_number(x), text) << x;
}

// Variables x Binary, y Integer [0, 10], z Real, w Real (-inf, 5]; objective
// 2x + z + 3yz + 1; c0: x + y <= 3, c1: y - w >= -2.
Model example() {
  SharedEnvironment env = make_env({{"x", Vtype::Binary},
                                    {"y", Vtype::Integer, BoundsRequest{Bound::value(0), Bound::value(10)}},
                                    {"z", Vtype::Real},
                                    {"w", Vtype::Real, BoundsRequest{Bound::unbounded(), Bound::value(5)}}});
  Model m = model_of(env, expr(env, {{{"x"}, 2}, {{"z"}, 1}, {{"y", "z"}, 3}, {{}, 1}}), Sense::Min, "demo");
  add_constraint(m, expr(env, {{{"x"}, 1}, {{"y"}, 1}}), Comparator::Le, 3, "c0");
  add_constraint(m, expr(env, {{{"y"}, 1}, {{"w"}, -1}}), Comparator::Ge, -2, "c1");
  return m;
}

// The text shows the writer's layout. OBJSENSE comes before ROWS, and the objective is the N row
// OBJ, followed by the constraints in the order they were added. Columns are sorted by name, which
// is why w comes first. The integer y is wrapped in MARK0000 markers. The offset 1 appears as RHS
// on OBJ with its sign flipped, -1.0. Bounds give BV for binary, LI/UI for integer, and MI plus UP
// for w's missing lower bound.
constexpr const char* kExampleText =
    "NAME          demo\n"
    "OBJSENSE\n"
    " MIN\n"
    "ROWS\n"
    " N  OBJ\n"
    " L  c0\n"
    " G  c1\n"
    "COLUMNS\n"
    "    w  c1  -1.0\n"
    "    x  OBJ  2.0\n"
    "    x  c0  1.0\n"
    "    MARK0000  'MARKER'                 'INTORG'\n"
    "    y  c0  1.0\n"
    "    y  c1  1.0\n"
    "    MARK0000  'MARKER'                 'INTEND'\n"
    "    z  OBJ  1.0\n"
    "RHS\n"
    "    RHS1      c0  3.0\n"
    "    RHS1      c1  -2.0\n"
    "    RHS1      OBJ  -1.0\n"
    "BOUNDS\n"
    " BV BND1      x\n"
    " LI BND1      y  0.0\n"
    " UI BND1      y  10.0\n"
    " MI BND1      w\n"
    " UP BND1      w  5.0\n"
    "QUADOBJ\n"
    "    y  z  3.0\n"
    "ENDATA";

TEST(MpsWriter, CompleteExample) { EXPECT_EQ(render(example()), kExampleText); }

TEST(MpsWriter, ExampleReadsBack) {
  // Rendering the read model gives the same text again, so reading and writing are inverse on this
  // example.
  Model read = read_model(kExampleText).expect();
  EXPECT_EQ(render(read), kExampleText);
  expect_same_model(read, example(), kExampleText);
}

// The objective 3x² is written as 6.0 in QUADOBJ, while the constraint's 2x² stays 2.0 in
// QCMATRIX. Its cross term xy with coefficient 1 is split into x y 0.5 and y x 0.5. The unbounded
// integer x gets LI 0.0 and no upper bound.
TEST(MpsWriter, QuadraticConstraintAndMaxSense) {
  SharedEnvironment env = make_env({{"x", Vtype::Integer}, {"y", Vtype::Real}});
  Model m = model_of(env, expr(env, {{{"x", "x"}, 3}}), Sense::Max, "q");
  add_constraint(m, expr(env, {{{"x", "x"}, 2}, {{"x", "y"}, 1}}), Comparator::Le, 4, "q0");
  // Neither variable has a linear term: both get a zero entry on the objective row.
  EXPECT_EQ(render(m),
            "NAME          q\nOBJSENSE\n MAX\nROWS\n N  OBJ\n L  q0\nCOLUMNS\n"
            "    MARK0000  'MARKER'                 'INTORG'\n"
            "    x  OBJ  0.0\n"
            "    MARK0000  'MARKER'                 'INTEND'\n"
            "    y  OBJ  0.0\n"
            "RHS\n    RHS1      q0  4.0\n"
            "BOUNDS\n LI BND1      x  0.0\n"
            "QUADOBJ\n    x  x  6.0\n"
            "QCMATRIX   q0\n    x  x  2.0\n    x  y  0.5\n    y  x  0.5\n"
            "ENDATA");
  // The sense comes back through the OBJSENSE section.
  Model read = read_model(render(m)).expect();
  EXPECT_EQ(read.sense(), Sense::Max);
  expect_same_model(read, m, render(m));
}

// Columns sort by byte value, so "X1" comes before lowercase names and "x10" before "x2". Each run
// of adjacent integers gets its own marker pair, which is why a and x2 sit in separate blocks.
// BOUNDS follows the environment's order: x2, x10, b, a, X1. Integer [2, 2] gives FX, but real [2,
// 2] gives LO and UP. A lower bound of 0 is not written, so X1 has only UP. The model built
// without a name renders as "unnamed", and the RHS section is present even when empty.
TEST(MpsWriter, ColumnOrderMarkerBlocksAndBounds) {
  SharedEnvironment env = make_env({{"x2", Vtype::Integer, BoundsRequest{Bound::value(2), Bound::value(2)}},
                                    {"x10", Vtype::Real, BoundsRequest{Bound::value(2), Bound::value(2)}},
                                    {"b", Vtype::Real, BoundsRequest{Bound::value(-1), std::nullopt}},
                                    {"a", Vtype::Integer, BoundsRequest{Bound::unbounded(), Bound::unbounded()}},
                                    {"X1", Vtype::Real, BoundsRequest{Bound::value(0), Bound::value(4)}}});
  Model m = model_of(env, expr(env, {{{"x2"}, 1}, {{"x10"}, 1}, {{"b"}, 1}, {{"a"}, 1}, {{"X1"}, 1}}));
  EXPECT_EQ(render(m),
            "NAME          unnamed\nOBJSENSE\n MIN\nROWS\n N  OBJ\nCOLUMNS\n"
            "    X1  OBJ  1.0\n"
            "    MARK0000  'MARKER'                 'INTORG'\n"
            "    a  OBJ  1.0\n"
            "    MARK0000  'MARKER'                 'INTEND'\n"
            "    b  OBJ  1.0\n"
            "    x10  OBJ  1.0\n"
            "    MARK0000  'MARKER'                 'INTORG'\n"
            "    x2  OBJ  1.0\n"
            "    MARK0000  'MARKER'                 'INTEND'\n"
            "RHS\nBOUNDS\n"
            " FX BND1      x2  2.0\n"
            " LO BND1      x10  2.0\n UP BND1      x10  2.0\n"
            " LO BND1      b  -1.0\n"
            " FR BND1      a\n"
            " UP BND1      X1  4.0\n"
            "ENDATA");
}

// The offset -0.5 becomes OBJ's RHS of 0.5 and follows the constraint rows. A zero right-hand side
// is still written as 0.0.
TEST(MpsWriter, OffsetAndZeroRightHandSide) {
  SharedEnvironment env = make_env({{"x"}});
  Model m = model_of(env, expr(env, {{{"x"}, 1}, {{}, -0.5}}));
  add_constraint(m, expr(env, {{{"x"}, 1}}), Comparator::Eq, 0, "e");
  const std::string text = render(m);
  EXPECT_NE(text.find("RHS\n    RHS1      e  0.0\n    RHS1      OBJ  0.5\nBOUNDS"), std::string::npos) << text;
}

// With OBJ and OBJ1 taken by constraints, the objective row becomes OBJ2. The constant 2 still
// reads back as the offset, and both constraints are kept.
TEST(MpsWriter, ObjectiveRowTakesAFreeName) {
  SharedEnvironment env = make_env({{"x"}});
  Model m = model_of(env, expr(env, {{{"x"}, 1}, {{}, 2}}));
  add_constraint(m, expr(env, {{{"x"}, 1}}), Comparator::Le, 1, "OBJ");
  add_constraint(m, expr(env, {{{"x"}, 2}}), Comparator::Le, 1, "OBJ1");
  const std::string text = render(m);
  EXPECT_NE(text.find("ROWS\n N  OBJ2\n L  OBJ\n L  OBJ1\n"), std::string::npos) << text;
  Model read = read_model(text).expect();
  EXPECT_EQ(read.constraints().size(), 2u);
  EXPECT_EQ(read.objective().offset(), 2.0);
  expect_same_model(read, m, text);
}

// Adding -2 to x's coefficient of 2 leaves a stored 0. The column is still written with 0.0, so x
// exists after reading back.
TEST(MpsWriter, ZeroCoefficientVariableKeepsItsColumn) {
  SharedEnvironment env = make_env({{"x"}, {"y"}});
  Expression obj = expr(env, {{{"x"}, 2}, {{"y"}, 1}});
  obj.linear().add_term(id_of(env, "x"), -2);  // x's entry stays, at 0
  Model m = model_of(env, std::move(obj));
  const std::string text = render(m);
  EXPECT_NE(text.find("COLUMNS\n    x  OBJ  0.0\n    y  OBJ  1.0\n"), std::string::npos) << text;
  Model read = read_model(text).expect();
  EXPECT_TRUE(read.environment().contains("x"));
}

// The name is blanked after adding. The row is then written as C0, from its index 0, in both ROWS
// and COLUMNS.
TEST(MpsWriter, EmptyConstraintNameIsPositional) {
  SharedEnvironment env = make_env({{"x"}});
  Model m = model_of(env, expr(env, {}));
  add_constraint(m, expr(env, {{{"x"}, 1}}), Comparator::Ge, 1, "k");
  m.constraints().constraint_at_index(0).set_name_unchecked("");
  const std::string text = render(m);
  EXPECT_NE(text.find(" G  C0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("    x  C0  1.0\n"), std::string::npos) << text;
}

// A model name is free text: written whole, read back whole.
TEST(MpsWriter, ModelNameWithWhiteSpaceReadsBackWhole) {
  SharedEnvironment env = make_env({{"x"}});
  // A carriage return inside the name is no line break to the reader, which
  // splits at line feeds only.
  for (const char* name : {"my model", "a  b\tc", "lp max 2", "a\rb"}) {
    Model m = model_of(env, expr(env, {{{"x"}, 1}}), Sense::Min, name);
    const std::string text = render(m);
    // The header pads "NAME" to 14 characters, so the first line is 14 characters plus the name
    // plus the line feed. For "my model" that is 14 + 8 + 1 = 23 characters.
    EXPECT_EQ(text.substr(0, 14 + std::strlen(name) + 1), std::string("NAME          ") + name + "\n");
    EXPECT_EQ(read_model(text).expect().name(), name);
  }
}

// Numbers too small to have a whole part are written in full, not as 0.0.
TEST(MpsWriter, TinyNumbersReadBackExactly) {
  // The later checks use exact ==, so every digit must survive. 4.9406564584124654e-324 is the
  // smallest positive subnormal double, written with 324 places after the point.
  const double tiny[] = {1e-300, -2.220446049250313e-16, 4.9406564584124654e-324, 1e-17, 3e-200};
  SharedEnvironment env = make_env({{"x"}});
  Model m = model_of(env, expr(env, {{{"x"}, tiny[0]}, {{}, tiny[1]}}));
  add_constraint(m, expr(env, {{{"x"}, tiny[2]}}), Comparator::Le, tiny[3], "c");
  add_constraint(m, expr(env, {{{"x"}, 1}}), Comparator::Ge, tiny[4], "d");
  const std::string text = render(m);
  Model read = read_model(text).expect();
  expect_same_model(read, m, text);
  EXPECT_EQ(read.constraints().find("c")->rhs(), tiny[3]);
  EXPECT_EQ(read.objective().offset(), tiny[1]);
}

// label becomes the instantiated test's name, make builds the model only when the case runs, and
// error is the full text that describe must return.
struct RefusalCase {
  const char* label;
  std::function<Model()> make;
  const char* error;
};

class MpsWriterRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(MpsWriterRefusal, Refused) { EXPECT_EQ(refusal(GetParam().make()), GetParam().error); }

// s appears in no term of the model. The Spin case is still refused, so the type check covers
// every variable in the environment, not only the ones the model uses.
Model with_vtype(Vtype t) {
  SharedEnvironment env = make_env({{"x", Vtype::Binary}, {"s", t}});
  return model_of(env, expr(env, {{{"x"}, 1}}));
}

// The second row is renamed to "a" after it is added, which gives two rows one name.
Model two_rows_one_name() {
  SharedEnvironment env = make_env({{"x"}});
  Model m = model_of(env, expr(env, {}));
  add_constraint(m, expr(env, {{{"x"}, 1}}), Comparator::Le, 1, "a");
  add_constraint(m, expr(env, {{{"x"}, 1}}), Comparator::Ge, 0, "b");
  m.constraints().constraint_at_index(1).set_name_unchecked("a");
  return m;
}

Model row_named(const char* name) {
  SharedEnvironment env = make_env({{"x"}});
  Model m = model_of(env, expr(env, {}));
  add_constraint(m, expr(env, {{{"x"}, 1}}), Comparator::Le, 1, "a");
  m.constraints().constraint_at_index(0).set_name_unchecked(name);
  return m;
}

// The name is used both for the variable and in the objective, so the variable is written.
// Lowercase "name" is refused just as "QCMATRIX" is.
Model variable_named(const char* name) {
  SharedEnvironment env = make_env({{name}});
  return model_of(env, expr(env, {{{name}, 1}}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MpsWriterRefusal,
    ::testing::Values(
        RefusalCase{"Spin", [] { return with_vtype(Vtype::Spin); },
                    "Translation: translation error: MPS files cannot contain variables of type Spin"},
        RefusalCase{"UnusedInvertedPartner",
                    [] {
                      // Inverting x creates an InvertedBinary partner in the environment. It is
                      // refused even though the objective uses only x.
                      SharedEnvironment env = make_env({{"x", Vtype::Binary}});
                      (void)env.get_variable("x").expect().invert().expect();
                      return model_of(env, expr(env, {{{"x"}, 1}}));
                    },
                    "Translation: translation error: MPS files cannot contain variables of type InvertedBinary"},
        RefusalCase{"HigherOrderObjective",
                    [] {
                      // A product of three variables fits neither QUADOBJ nor QCMATRIX.
                      SharedEnvironment env = make_env({{"x"}, {"y"}, {"z"}});
                      return model_of(env, expr(env, {{{"x", "y", "z"}, 1}}));
                    },
                    "Translation: translation error: MPS files cannot contain higher-order objective terms"},
        RefusalCase{"HigherOrderConstraint",
                    [] {
                      SharedEnvironment env = make_env({{"x"}, {"y"}, {"z"}});
                      Model m = model_of(env, expr(env, {}));
                      add_constraint(m, expr(env, {{{"x", "y", "z"}, 1}}), Comparator::Le, 1, "h");
                      return m;
                    },
                    "Translation: translation error: MPS files cannot contain higher-order constraint terms"},
        RefusalCase{"TwoRowsOneName", two_rows_one_name,
                    "Translation: translation error: MPS files cannot contain two rows named 'a'"},
        RefusalCase{"RowNameWithBlank", [] { return row_named("a b"); },
                    "Translation: translation error: MPS files cannot contain row names with white space: 'a b'"},
        RefusalCase{"VariableNamedName", [] { return variable_named("name"); },
                    "Translation: translation error: MPS files cannot contain a variable named 'name'"},
        RefusalCase{"VariableNamedQcmatrix", [] { return variable_named("QCMATRIX"); },
                    "Translation: translation error: MPS files cannot contain a variable named 'QCMATRIX'"},
        RefusalCase{"ModelNameWithTrailingTab",
                    [] {
                      // Blanks and tabs inside a name are accepted elsewhere. Here a trailing tab
                      // is refused, as are a leading blank and a line feed in the cases below.
                      SharedEnvironment env = make_env({{"x"}});
                      return model_of(env, expr(env, {}), Sense::Min, "a\t");
                    },
                    "Translation: translation error: model name 'a\t' cannot be written to an MPS file: it "
                    "begins or ends with white space"},
        RefusalCase{"ModelNameWithLeadingBlank",
                    [] {
                      SharedEnvironment env = make_env({{"x"}});
                      return model_of(env, expr(env, {}), Sense::Min, " a");
                    },
                    "Translation: translation error: model name ' a' cannot be written to an MPS file: it "
                    "begins or ends with white space"},
        RefusalCase{"ModelNameWithLineBreak",
                    [] {
                      SharedEnvironment env = make_env({{"x"}});
                      return model_of(env, expr(env, {}), Sense::Min, "a\nb");
                    },
                    "Translation: translation error: model name 'a\nb' cannot be written to an MPS file: it "
                    "holds a line break"}),
    [](const auto& info) { return std::string(info.param.label); });

class MpsWriterFile : public ::testing::Test {
 protected:
  // The process id keeps concurrent runs of the test binary from sharing a directory.
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("mps_writer_test_" + std::to_string(::getpid()));
  void SetUp() override { std::filesystem::create_directories(dir); }
  void TearDown() override { std::filesystem::remove_all(dir); }
  // Binary mode reads the bytes exactly as written, with no newline translation, for whole-text
  // comparison.
  static std::string contents(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

// The file is first filled with 5000 bytes, more than the expected text, so any bytes left over
// would show if the writer did not truncate. With a path the result holds an empty optional; with
// nullopt it holds the text.
TEST_F(MpsWriterFile, WritesTruncatesAndReturnsNothing) {
  const auto path = dir / "m.mps";
  {
    // The temporary stream is destroyed at the end of this statement, which closes and flushes the
    // file before the writer opens it.
    std::ofstream(path) << std::string(5000, 'x');
  }
  auto r = write_model(example(), path.string());
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_FALSE(r->has_value());
  EXPECT_EQ(contents(path), kExampleText);
  auto text = write_model(example(), std::nullopt);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(**text, kExampleText);
}

// The file still holds "old", so the refusal happens before the file is opened or truncated.
TEST_F(MpsWriterFile, RefusedModelLeavesTheFileAlone) {
  const auto path = dir / "keep.mps";
  {
    std::ofstream(path) << "old";
  }
  EXPECT_FALSE(write_model(with_vtype(Vtype::Spin), path.string()).ok());
  EXPECT_EQ(contents(path), "old");
}

// A missing parent directory and a path that names a directory both give a Translation error, and
// the payload is the operating system's text for ENOENT or EISDIR.
TEST_F(MpsWriterFile, FileErrors) {
  auto missing = write_model(example(), (dir / "no" / "m.mps").string());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind(), ErrorKind::Translation);
  EXPECT_EQ(missing.error().payload(), os_error_text(ENOENT));
  auto directory = write_model(example(), dir.string());
  ASSERT_FALSE(directory.ok());
  EXPECT_EQ(directory.error().payload(), os_error_text(EISDIR));
}

}  // namespace
}  // namespace ov::mps
