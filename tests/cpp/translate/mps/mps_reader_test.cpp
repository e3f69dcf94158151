/*
 * Tests for the MPS reader: the number syntax of parse_number, field splitting and trimming, and
 * whole models read by read_model from text and by read_model_file from files. The read and
 * failure helpers turn a Result into a Model or into the text that describe gives, so each test
 * compares plain values. text_with wraps rows, columns and further sections in the fixed NAME,
 * ROWS and ENDATA frame. Bounds and failures are table-driven through parameterised suites, and
 * the MpsFile fixture writes a file per process and removes it after each test.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "../translate_test_util.h"
#include "translate/model/mps/fields.h"
#include "translate/model/mps/reader.h"
#include "translate/model/mps/writer.h"
#include "translate/model/text_file.h"

namespace ov::mps {
namespace {

using namespace ov::testing_translate;

// Expected value for the spellings of infinity and for exponents too large for a double.
constexpr double kInf = std::numeric_limits<double>::infinity();

// On failure this records the error and returns an empty minimising model, so the test can go on
// to its own checks.
Model read(const std::string& text) {
  auto r = read_model(text);
  EXPECT_TRUE(r.ok()) << r.error().message();
  return r.ok() ? std::move(r).value() : Model::make(std::nullopt, Sense::Min);
}

// Returns "<ok>" when the text unexpectedly reads, otherwise the described error, which starts
// with its category such as "Translation: ".
std::string failure(const std::string& text) {
  auto r = read_model(text);
  EXPECT_FALSE(r.ok());
  return r.ok() ? std::string("<ok>") : describe(r.error());
}

// A model with objective row OBJ, the rows and the columns given.
std::string text_with(const std::string& rows, const std::string& columns, const std::string& rest = "") {
  // rest goes after COLUMNS and before ENDATA, so RHS, BOUNDS and quadratic sections are placed
  // there.
  return "NAME m\nROWS\n N OBJ\n" + rows + "COLUMNS\n" + columns + rest + "ENDATA\n";
}

Bounds bounds_of(const Model& m, const char* name) {
  // The variable must exist and have bounds, and a missing one ends in expect() instead of giving
  // a value.
  return m.environment().get_variable(name).expect().bounds().expect();
}
Vtype vtype_of(const Model& m, const char* name) { return m.environment().vtype_of(name).expect(); }

// The bounds the reader gives every binary column, whether it came from a marker block, BV or LI 0
// and UI 1.
constexpr Bounds kBinary{Bound::value(0), Bound::value(1)};

// Signs, leading or trailing dots and both exponent cases are accepted, and several spellings of
// infinity are accepted in any case. 1e400 overflows to infinity and -1e-400 underflows to
// negative zero.
TEST(MpsNumber, Syntax) {
  const std::pair<const char*, double> good[] = {
      {"3", 3},       {"-2.5", -2.5}, {"+.5", 0.5},  {"5.", 5},        {"1e3", 1000},   {"1E-2", 0.01},
      {"2.5e+1", 25}, {"inf", kInf},  {"-INF", -kInf}, {"Infinity", kInf}, {"1e400", kInf}, {"-1e-400", -0.0},
  };
  for (const auto& [text, value] : good) {
    auto v = parse_number(text);
    ASSERT_TRUE(v.has_value()) << text;
    EXPECT_EQ(*v, value) << text;
    // EXPECT_EQ counts -0.0 and 0.0 as equal, so the sign bit is checked apart, for the -1e-400
    // case.
    EXPECT_EQ(std::signbit(*v), std::signbit(value)) << text;
  }
  // NaN never compares equal to itself, so it is checked with isnan.
  EXPECT_TRUE(std::isnan(*parse_number("NaN")));
  // Rejected forms include a lone sign or dot, a missing mantissa or exponent digits, surrounding
  // white space, hex, a d exponent, a NaN payload, doubled signs and a truncated infinity.
  for (const char* bad : {"", "-", ".", "e5", "1e", "1x", " 1", "0x10", "1d5", "nan(1)", "--1", "1.2.3", "infin"}) {
    EXPECT_FALSE(parse_number(bad).has_value()) << bad;
  }
}

TEST(MpsFields, UnicodeWhiteSpace) {
  // Non-breaking space, tab and ideographic space are all trimmed as white space from both ends,
  // and the inner space stays.
  EXPECT_EQ(trim("\u00a0\t x y\u3000 "), "x y");
  // The em space separates fields just as ASCII spaces do, giving six fields a to g with b second.
  const Fields f = split_fields("a\u2003b  c d e f g");
  EXPECT_EQ(f.count, 6u);
  EXPECT_EQ(f[0], "a");
  EXPECT_EQ(f[1], "b");
  EXPECT_EQ(f[4], "e");
  // Control characters that are not white space belong to their field,
  // and a field may go on into characters beyond ASCII.
  const std::string line("x\x01y\x7F z\xC3\xA9w\x1F", 10);
  // Only the one space separates fields here: control bytes such as 0x01, 0x7F and 0x1F and the
  // UTF-8 bytes of é stay inside their fields.
  const Fields g = split_fields(line);
  EXPECT_EQ(g.count, 2u);
  EXPECT_EQ(g[0], "x\x01y\x7F");
  EXPECT_EQ(g[1], std::string("z\xC3\xA9w\x1F"));
}

TEST(MpsReader, SensesAndHeaders) {
  // An upper-case sense on the header line is used and later data ignored. A lower-case header
  // argument is ignored and only a data line counts, of which the last wins. Lower-case headers
  // and row types are read, and with no sense at all the model minimises.
  const std::pair<const char*, Sense> cases[] = {
      {"NAME\nOBJSENSE MAX\n MIN\nROWS\n N o\nENDATA", Sense::Max},  // data ignored after a header sense
      {"OBJSENSE\n    MAXIMIZE\nROWS\n N o\n", Sense::Max},
      {"OBJSENSE max\n max\nROWS\n N o\n", Sense::Max},  // lower case: only the data line counts
      {"OBJSENSE max\nROWS\n N o\n", Sense::Min},
      {"objsense\n max\n min\nrows\n n o\n", Sense::Min},
      {"OBJSENSE\nROWS\n N o\n", Sense::Min},
  };
  for (const auto& [text, sense] : cases) EXPECT_EQ(read(text).sense(), sense) << text;
}

TEST(MpsReader, NameIsTheRestOfItsLine) {
  // The name is everything after NAME, so a second word is kept.
  EXPECT_EQ(read("NAME demo extra\nROWS\n N o\n").name(), "demo extra");
  // Outer white space and the trailing carriage return are stripped, and the inner tab is kept.
  EXPECT_EQ(read("NAME   a\t b  \r\nROWS\n N o\n").name(), "a\t b");
  // A NAME line with nothing after it gives the default name unnamed.
  EXPECT_EQ(read("NAME\nROWS\n N o\n").name(), "unnamed");
  // An indented lower-case name header is a header too, and the later NAME line replaces its name.
  EXPECT_EQ(read("  name  first\nNAME second\nROWS\n N o\n").name(), "second");
}

TEST(MpsReader, HeaderWordsAreWholeFirstFields) {
  // A column whose name only begins with a header word is a column; data
  // lines are blind to indentation, as are the headers standing alone.
  Model m = read(text_with(" L c\n", "  NAMEX c 1\n  OBJSENSEY OBJ 2\n  QCMATRIXZ c 3\n",
                           "  rhs\n    R c 4\n"));
  // NAMEX is a column, so the name stays the m set by text_with.
  EXPECT_EQ(m.name(), "m");
  // NAMEX, OBJSENSEY and QCMATRIXZ are three columns, and none of them opens a section.
  EXPECT_EQ(m.environment().num_variables(), 3u);
  // The indented, lower-case rhs line opens the RHS section, so R c 4 sets c's right-hand side.
  EXPECT_EQ(m.constraints().get("c").expect()->rhs(), 4.0);
  EXPECT_EQ(m.objective().get_linear(id_of(m.environment(), "OBJSENSEY")), 2.0);
}

TEST(MpsReader, VariablesInByteOrderAndConstraintsInRowsOrder) {
  // Rows come in the order z, a, Q, and a lower-case l row type is an L row. The columns are named
  // out of order.
  Model m = read(text_with(" G z\n E a\n l Q\n", " b z 1\n a10 a 1\n a2 Q 1\n A OBJ 1 z 2\n"));
  std::vector<std::string> names;
  for (const Variable& v : m.environment().variables()) names.push_back(v.name().expect());
  // Variables are ordered by the bytes of their names: upper-case A comes before a, and a10 before
  // a2 because '1' is below '2'.
  EXPECT_EQ(names, (std::vector<std::string>{"A", "a10", "a2", "b"}));
  // Ids follow that order, so A, given last in COLUMNS, gets id 0.
  EXPECT_EQ(m.environment().get_variable("A").expect().id(), 0u);
  std::vector<std::string> keys;
  for (const auto& e : m.constraints()) keys.push_back(e.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"z", "a", "Q"}));
  const Constraint& z = *m.constraints().get("z").expect();
  EXPECT_EQ(z.comparator(), Comparator::Ge);
  EXPECT_EQ(z.lhs().get_linear(id_of(m.environment(), "A")), 2.0);
  EXPECT_EQ(z.lhs().get_linear(id_of(m.environment(), "b")), 1.0);
  EXPECT_EQ(m.constraints().get("Q").expect()->comparator(), Comparator::Le);
}

TEST(MpsReader, RepeatedPairsKeepTheLastValue) {
  // x is given for c twice, c's RHS is given twice, and x's objective coefficient is given as 3
  // and then 4.
  Model m = read(text_with(" L c\n", " x c 1\n y c 5\n x c 2 OBJ 3\n x OBJ 4\n", "RHS\n R c 1\n R c 7 OBJ 2\n"));
  const Constraint& c = *m.constraints().get("c").expect();
  EXPECT_EQ(c.lhs().get_linear(id_of(m.environment(), "x")), 2.0);
  EXPECT_EQ(c.rhs(), 7.0);
  EXPECT_EQ(m.objective().get_linear(id_of(m.environment(), "x")), 4.0);
  // RHS 2 on the objective row becomes offset -2.
  EXPECT_EQ(m.objective().offset(), -2.0);  // the RHS of the objective row is the negated constant
}

TEST(MpsReader, FieldCountsOfRecords) {
  // A fourth COLUMNS field alone and a sixth field are ignored; LE is an L row.
  Model m = read(text_with(" LE c\n", " x c 1 OBJ\n y c 2 OBJ 3 junk\n", "RHS\n R c 4 extra\n"));
  const Constraint& c = *m.constraints().get("c").expect();
  EXPECT_EQ(c.comparator(), Comparator::Le);
  EXPECT_EQ(c.rhs(), 4.0);
  // The lone fourth field OBJ sets nothing, so x keeps a zero objective coefficient.
  EXPECT_EQ(m.objective().get_linear(id_of(m.environment(), "x")), 0.0);
  EXPECT_EQ(m.objective().get_linear(id_of(m.environment(), "y")), 3.0);
}

TEST(MpsReader, RowNamedLikeAMarkerKeepsItsCoefficients) {
  // The row name merely contains MARKER, so x keeps its coefficient. The M MARKER SOMETHING line
  // makes no column, since only x is counted.
  Model m = read(text_with(" L aMARKERb\n", " x aMARKERb 2\n M MARKER SOMETHING\n"));
  EXPECT_EQ(m.constraints().get("aMARKERb").expect()->lhs().get_linear(0), 2.0);
  EXPECT_EQ(m.environment().num_variables(), 1u);
}

TEST(MpsReader, ZeroCoefficientCreatesTheVariableOnly) {
  // The zero coefficient still creates x, but it adds no linear term.
  Model m = read(text_with("", " x OBJ 0\n"));
  EXPECT_TRUE(m.environment().contains("x"));
  EXPECT_TRUE(m.objective().linear().empty());
}

TEST(MpsReader, FirstNRowIsTheObjective) {
  // Two N rows: the first is the objective, and the second is dropped, neither kept as a
  // constraint nor added to the objective.
  Model m = read("ROWS\n N first\n N second\n L c\nCOLUMNS\n x first 1 second 5\n x c 1\n"
                 "RHS\n R first 3 second 9\nENDATA");
  // Only the first N row's coefficient 1 reaches the objective, not the 5 of second.
  EXPECT_EQ(m.objective().get_linear(0), 1.0);
  // RHS 3 on the objective row becomes offset -3, and second's 9 is dropped.
  EXPECT_EQ(m.objective().offset(), -3.0);
  // Only c remains as a constraint.
  EXPECT_EQ(m.constraints().size(), 1u);
}

struct BoundCase {
  const char* label;
  std::string columns;
  std::string bounds;
  Vtype vtype;
  Bounds expected;
};

class MpsReaderBounds : public ::testing::TestWithParam<BoundCase> {};

TEST_P(MpsReaderBounds, TypeAndBounds) {
  // Every case names its column x and puts the given lines in a BOUNDS section.
  const BoundCase& c = GetParam();
  Model m = read(text_with("", c.columns, "BOUNDS\n" + c.bounds));
  EXPECT_EQ(vtype_of(m, "x"), c.vtype);
  EXPECT_EQ(bounds_of(m, "x"), c.expected);
}

// The quoted MARKER lines open and close an integer block around x.
const std::string kMarked = " M 'MARKER' 'INTORG'\n x OBJ 1\n M 'MARKER' 'INTEND'\n";
const std::string kPlain = " x OBJ 1\n";
// Shorthands for the table: kU is a side with no bound and v gives a finite one.
const Bound kU = Bound::unbounded();
Bound v(double x) { return Bound::value(x); }

// A marked column with no bounds is binary, and it becomes integer once it has other bounds. LI 0
// with UI 1 makes a plain column binary. A negative UP keeps lower 0, BV ignores its value and
// outlasts a later MI, and LO inf is taken as a number.
INSTANTIATE_TEST_SUITE_P(
    Cases, MpsReaderBounds,
    ::testing::Values(
        BoundCase{"MarkedNoBound", kMarked, "", Vtype::Binary, kBinary},
        BoundCase{"MarkedUp5", kMarked, " UP B x 5\n", Vtype::Integer, {v(0), v(5)}},
        BoundCase{"MarkedMi", kMarked, " MI B x\n", Vtype::Integer, {kU, kU}},
        BoundCase{"MarkerBlockNeverClosed", " M MARKER INTORG\n x OBJ 1\n", "", Vtype::Binary, kBinary},
        BoundCase{"LiUi01", kPlain, " LI B x 0\n UI B x 1\n", Vtype::Binary, kBinary},
        BoundCase{"LiOnly", kPlain, " LI B x 0\n", Vtype::Integer, {v(0), kU}},
        BoundCase{"NegativeUp", kPlain, " UP B x -5\n", Vtype::Real, {v(0), v(-5)}},
        BoundCase{"BvIgnoresValue", kPlain, " BV B x 3\n", Vtype::Binary, kBinary},
        BoundCase{"BvThenMi", kPlain, " BV B x\n MI B x\n", Vtype::Binary, kBinary},
        BoundCase{"Free", kPlain, " fr B x\n", Vtype::Real, {kU, kU}},
        BoundCase{"LoInfIsANumber", kPlain, " LO B x inf\n", Vtype::Real, {v(kInf), kU}},
        BoundCase{"LoThenUp", kPlain, " LO B x 2\n UP B x 5\n", Vtype::Real, {v(2), v(5)}},
        BoundCase{"Fixed", kPlain, " FX B x 2\n", Vtype::Real, {v(2), v(2)}},
        BoundCase{"MiPl", kPlain, " MI B x\n PL B x\n", Vtype::Real, {kU, kU}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(MpsReader, BoundsSectionMayPrecedeColumns) {
  // A BOUNDS section may name a column before COLUMNS declares it.
  Model m = read("ROWS\n N o\nBOUNDS\n UP B x 3\nCOLUMNS\n x o 1\nENDATA");
  EXPECT_EQ(bounds_of(m, "x"), (Bounds{v(0), v(3)}));
}

TEST(MpsReader, Quadratics) {
  // QUADOBJ gives x·x 4 and x·y 4, while QCMATRIX for c gives both x·y and y·x 1 and then y·y 3.
  Model m = read(text_with(" L c\n", " x OBJ 1\n y c 1\n",
                           "QUADOBJ\n x x 4\n x y 4\nQCMATRIX c\n x y 1\n y x 1\n y y 3\n"));
  const VarId x = id_of(m.environment(), "x"), y = id_of(m.environment(), "y");
  // The diagonal QUADOBJ entry is halved, so 4 becomes 2.
  EXPECT_EQ(m.objective().get_quadratic(x, x), 2.0);
  // The off-diagonal QUADOBJ entry is kept as given.
  EXPECT_EQ(m.objective().get_quadratic(x, y), 4.0);
  const Constraint& c = *m.constraints().get("c").expect();
  // The two mirrored QCMATRIX entries of 1 add up to 2.
  EXPECT_EQ(c.lhs().get_quadratic(x, y), 2.0);
  // QCMATRIX diagonals are not halved.
  EXPECT_EQ(c.lhs().get_quadratic(y, y), 3.0);
}

TEST(MpsReader, BinarySquareIsLinear) {
  // For a binary x, x·x equals x, so the square is folded into the linear term.
  Model m = read(text_with("", " x OBJ 1\n", "BOUNDS\n BV B x\nQUADOBJ\n x x 4\n"));
  // The halved square 4 / 2 = 2 plus the linear 1 gives 3, with no quadratic left.
  EXPECT_EQ(m.objective().get_linear(0), 3.0);
  EXPECT_FALSE(m.objective().has_quadratic());
}

TEST(MpsReader, DataAfterEndataIsNotRead) {
  // The lines after ENDATA that are not headers, including the indented bad, are not parsed, so
  // only x exists.
  Model m = read("ROWS\n N o\nCOLUMNS\n x o 1\nENDATA\n garbage line\nROWS\n bad\n");
  EXPECT_EQ(m.environment().num_variables(), 1u);
  // A header after ENDATA goes on reading.
  EXPECT_EQ(failure("ROWS\n N o\nENDATA\nROWS\n X r\n"), "Translation: translation error: Invalid row type 'X'");
}

TEST(MpsReader, CommentsBlankLinesAndLineEnds) {
  Model m = read("* comment\n\nROWS\n  * another\n N o\nCOLUMNS\n x o 2\nENDATA");
  EXPECT_EQ(m.objective().get_linear(0), 2.0);
}

// A file is read in pieces of whole lines; it must give what its whole text
// gives, and a read failure or a byte that is not UTF-8 anywhere in the file
// comes before any failure of the text.
class MpsFile : public ::testing::Test {
 protected:
  // The process id in the path keeps concurrent test runs from sharing a file.
  const std::string path = "/tmp/ov_mps_reader_test_" + std::to_string(::getpid()) + ".mps";
  // The file is removed after every test, including one that failed partway.
  void TearDown() override { std::remove(path.c_str()); }
  void write(const std::string& text) { ASSERT_TRUE(translate::write_text_file(text, path).ok()); }
};

TEST_F(MpsFile, GivesTheModelOfTheWholeText) {
  // Several MiB, so pieces end inside every section, with both line ends,
  // comments and two-pair records; and rows enough that what the reader
  // holds for them is given back in several blocks while it builds.
  std::string text = "NAME big\r\nOBJSENSE\n MAX\nROWS\n N OBJ\r\n";
  // Each of the 70000 rows gets two columns, so the model has 140000 columns.
  constexpr int kRows = 70000;
  // Rows alternate G and L, with CRLF line ends.
  for (int i = 0; i < kRows; ++i) text += " " + std::string(i % 2 ? "L" : "G") + " r" + std::to_string(i) + "\r\n";
  text += "COLUMNS\n";
  for (int i = 0; i < 2 * kRows; ++i) {
    // Column i puts i.5 into row i mod kRows and i mod 7 into OBJ, alternates LF and CRLF line
    // ends, and after every hundredth column adds a comment line.
    text += " x" + std::to_string(i) + " r" + std::to_string(i % kRows) + " " + std::to_string(i) + ".5 OBJ " +
            std::to_string(i % 7) + (i % 2 ? "\n" : "\r\n") + (i % 100 ? "" : "* a comment\n");
  }
  text += "RHS\n";
  // Only every third row gets a right-hand side, equal to its index.
  for (int i = 0; i < kRows; i += 3) text += " RHS1 r" + std::to_string(i) + " " + std::to_string(i) + "\n";
  text += "BOUNDS\n UP BND x7 4\n BV BND x9\n";
  // Columns bound in an order of their own, across pieces too.
  for (int i = 2 * kRows - 1; i > 10; i -= 5) text += " BV BND x" + std::to_string(i) + "\n";
  text += "ENDATA";
  write(text);
  // The same text is read through the file path and directly, and the two results must agree.
  auto from_file = read_model_file(path);
  auto from_text = read_model(text);
  ASSERT_TRUE(from_file.ok()) << from_file.error().message();
  ASSERT_TRUE(from_text.ok());
  EXPECT_EQ(from_file->name(), "big");
  EXPECT_EQ(from_file->sense(), Sense::Max);
  EXPECT_EQ(from_file->constraints().size(), std::size_t{kRows});
  // Both readings create everything in the same order, so ids and
  // positions correspond.
  const std::size_t n = from_text->environment().num_variables();
  ASSERT_EQ(from_file->environment().num_variables(), n);
  for (VarId id = 0; id < n; ++id) {
    // Compares name, type and bounds of the variable records that share an id.
    const VariableRecord a = from_file->environment().read()->record(id);
    const VariableRecord b = from_text->environment().read()->record(id);
    ASSERT_TRUE(a.name == b.name && a.vtype == b.vtype && a.bounds == b.bounds) << b.name;
  }
  EXPECT_EQ(from_file->objective().offset(), from_text->objective().offset());
  EXPECT_EQ(from_file->objective().linear().biases(), from_text->objective().linear().biases());
  ASSERT_EQ(from_file->constraints().size(), from_text->constraints().size());
  for (std::size_t i = 0; i < from_text->constraints().size(); ++i) {
    // Constraints are compared by position, relying on both keeping ROWS order.
    const Constraint& a = from_file->constraints().at_index(i).value;
    const Constraint& b = from_text->constraints().at_index(i).value;
    ASSERT_TRUE(a.name() == b.name() && a.comparator() == b.comparator() && a.rhs() == b.rhs() &&
                a.lhs().linear().biases() == b.lhs().linear().biases())
        << b.name();
  }
  // x9 has a BV record apart from the loop.
  EXPECT_EQ(vtype_of(*from_file, "x9"), Vtype::Binary);
  // UP 4 alone leaves the default lower bound 0.
  EXPECT_EQ(bounds_of(*from_file, "x7"), (Bounds{Bound::value(0), Bound::value(4)}));
  // Of the last 39 columns, every fifth counted from the last is binary and the rest stay real.
  for (int i = 2 * kRows - 1; i > 2 * kRows - 40; --i) {
    EXPECT_EQ(vtype_of(*from_file, ("x" + std::to_string(i)).c_str()), (2 * kRows - 1 - i) % 5 == 0 ? Vtype::Binary : Vtype::Real)
        << i;
  }
}

// A byte order mark at the very start of a text or a file is skipped.
TEST_F(MpsFile, ByteOrderMarkAtTheStartIsSkipped) {
  // One small model that must give the name demo and objective coefficient 2.
  const std::string text = "NAME demo\nROWS\n N o\nCOLUMNS\n x o 2\nENDATA\n";
  // The mark is followed either by NAME or by a comment line, and both must be skipped.
  for (const std::string& marked : {"\xEF\xBB\xBF" + text, "\xEF\xBB\xBF* a comment\n" + text}) {
    write(marked);
    // The same bytes are read from a string and from the file.
    const Result<Model> reads[] = {read_model(marked), read_model_file(path)};
    for (const Result<Model>& m : reads) {
      ASSERT_TRUE(m.ok()) << m.error().message();
      EXPECT_EQ(m->name(), "demo");
      EXPECT_EQ(m->objective().get_linear(0), 2.0);
    }
  }
}

TEST_F(MpsFile, ReadFailuresComeBeforeTextFailures) {
  // A comment of 3 MiB pushes the later bytes far from the start of the file.
  const std::string padding = "* " + std::string(3u << 20, 'p') + "\n";
  const std::string not_utf8 = "Compression: compression failed: stream did not contain valid UTF-8";
  // A lone 0xFF or an unfinished 0xC3 fails UTF-8 checking even after a text error at the first
  // line or after ENDATA. Well-formed text far from the start still yields the text's own error.
  const std::pair<std::string, std::string> cases[] = {
      {"garbage first\n" + padding + "\xFF\n", not_utf8},
      {"ROWS\n N o\nENDATA\n data ends it\n" + padding + "\xC3\n", not_utf8},
      {padding + "ROWS\n X r\n", "Translation: translation error: Invalid row type 'X'"},
      {padding + "ROWS\n L r\n", "Translation: translation error: No objective row found in MPS file"},
  };
  for (const auto& [text, error] : cases) {
    write(text);
    auto r = read_model_file(path);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(describe(r.error()), error);
  }
  // With the file gone, the read fails with the OS error under the Compression category.
  std::remove(path.c_str());
  auto missing = read_model_file(path);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(describe(missing.error()), "Compression: compression failed: No such file or directory (os error 2)");
}

struct FailureCase {
  const char* label;
  std::string text;
  std::string error;
};

class MpsReaderFailure : public ::testing::TestWithParam<FailureCase> {};

// Each case compares the whole described error, category included.
TEST_P(MpsReaderFailure, Fails) { EXPECT_EQ(failure(GetParam().text), GetParam().error); }

// Prefixes a message with the category and kind of error that translation failures carry.
std::string translation(const std::string& m) { return "Translation: translation error: " + m; }

// Most cases are translation errors. The last three come from other categories, for an undeclared
// column in a quadratic, a column name with '.', and a row name starting with inf, so their whole
// text is written out.
INSTANTIATE_TEST_SUITE_P(
    Cases, MpsReaderFailure,
    ::testing::Values(
        FailureCase{"Empty", "", translation("No objective row found in MPS file")},
        FailureCase{"NoNRow", "ROWS\n L c\n", translation("No objective row found in MPS file")},
        FailureCase{"BeforeSection", "  x y\nROWS\n", translation("Unexpected content before first section: x y")},
        // A byte order mark is skipped only at the very start of the text.
        FailureCase{"SecondByteOrderMark", "\xEF\xBB\xBF\xEF\xBB\xBFROWS\n",
                    translation("Unexpected content before first section: \xEF\xBB\xBFROWS")},
        FailureCase{"ByteOrderMarkLater", "\n\xEF\xBB\xBFROWS\n",
                    translation("Unexpected content before first section: \xEF\xBB\xBFROWS")},
        FailureCase{"Sense", "OBJSENSE\n  upward \n", translation("Unexpected sense: upward")},
        FailureCase{"QcmatrixName", "QCMATRIX\n", translation("QCMATRIX section requires constraint name")},
        FailureCase{"RowsLine", "ROWS\n N\n", translation("Invalid ROWS line: N")},
        FailureCase{"RowType", "ROWS\n X r\n", translation("Invalid row type 'X'")},
        FailureCase{"RowTypeUnicode", "ROWS\n éx r\n", translation("Invalid row type 'é'")},
        FailureCase{"DuplicateRow", "ROWS\n N o\n L c\n G c\n", translation("Duplicate row name in ROWS: c")},
        FailureCase{"ColumnsLine", text_with("", " x OBJ\n"), translation("Invalid COLUMNS line: x OBJ")},
        FailureCase{"Coefficient", text_with("", " x OBJ 1x\n"), translation("Invalid coefficient: 1x")},
        FailureCase{"SecondCoefficient", text_with("", " x OBJ 1 OBJ y\n"), translation("Invalid coefficient: y")},
        FailureCase{"RhsLine", text_with("", "", "RHS\n R OBJ\n"), translation("Invalid RHS line: R OBJ")},
        FailureCase{"RangesInRhs", text_with("", "", "RHS\nRANGES\n"), translation("Invalid RHS line: RANGES")},
        FailureCase{"RhsValue", text_with("", "", "RHS\n R OBJ 1 OBJ q\n"), translation("Invalid RHS value: q")},
        // Fixed-format records with a blank vector name lose a field.
        FailureCase{"RhsBlankVectorName", text_with("", "", "RHS\n              OBJ       5\n"),
                    translation("Invalid RHS line: OBJ       5")},
        FailureCase{"BoundBlankVectorName", text_with("", " x OBJ 1\n", "BOUNDS\n UP           x         4\n"),
                    translation("Missing value for UP bound: UP           x         4")},
        FailureCase{"BoundsLine", text_with("", " x OBJ 1\n", "BOUNDS\n UP B\n"), translation("Invalid BOUNDS line: UP B")},
        FailureCase{"BoundType", text_with("", " x OBJ 1\n", "BOUNDS\n Up2 B x 1\n"), translation("Invalid bound type: Up2")},
        FailureCase{"MissingLo", text_with("", " x OBJ 1\n", "BOUNDS\n LO  B   x\n"),
                    translation("Missing value for LO bound: LO  B   x")},
        FailureCase{"MissingUi", text_with("", " x OBJ 1\n", "BOUNDS\n ui B x\n"), translation("Missing value for UI bound: ui B x")},
        FailureCase{"BoundValue", text_with("", " x OBJ 1\n", "BOUNDS\n UP B x five\n"), translation("Invalid bound value: five")},
        FailureCase{"QuadLine", text_with("", " x OBJ 1\n", "QUADOBJ\n x x\n"),
                    translation("Invalid quadratic line (expected 3 parts): x x")},
        FailureCase{"QuadValue", text_with("", " x OBJ 1\n", "QUADOBJ\n x x one\n"),
                    translation("Invalid quadratic coefficient: one")},
        FailureCase{"UndeclaredColumnsRow", text_with("", " x OBJ 1 nowhere 2\n"),
                    translation("Row 'nowhere' in COLUMNS is not declared in ROWS")},
        FailureCase{"UndeclaredRhsRow", text_with("", " x OBJ 1\n", "RHS\n R nowhere 2\n"),
                    translation("Row 'nowhere' in RHS is not declared in ROWS")},
        FailureCase{"UndeclaredQcmatrixRow", text_with("", " x OBJ 1\n", "QCMATRIX nowhere\n x x 1\n"),
                    translation("Row 'nowhere' in QCMATRIX is not declared in ROWS")},
        FailureCase{"BoundsOfUnknownColumn", text_with("", " x OBJ 1\n", "BOUNDS\n UP B y 1\n"),
                    translation("Column 'y' in BOUNDS is not declared in COLUMNS")},
        FailureCase{"BinaryLower", text_with("", " x OBJ 1\n", "BOUNDS\n BV B x\n LO B x 2.5\n"),
                    translation("Invalid lower bound for binary variable 'x'. Is 2.5, expected 0")},
        FailureCase{"BinaryUpper", text_with("", " x OBJ 1\n", "BOUNDS\n BV B x\n UP B x 5\n"),
                    translation("Invalid upper bound for binary variable 'x'. Is 5, expected 1")},
        FailureCase{"IntegerBound", text_with("", kMarked, "BOUNDS\n UP B x 2.5\n"),
                    translation("Invalid bound for integer variable 'x'. Is 2.5, expected integer")},
        FailureCase{"UnknownQuadColumn", text_with("", " x OBJ 1\n", "QUADOBJ\n x y 1\n"), "VariableNotExisting: variable does not exist: y"},
        FailureCase{"ColumnName", text_with("", " x.1 OBJ 1\n"), 
                    "VariableNameInvalid: variable name 'x.1' invalid: must only contain alphanumeric characters, "
                    "'_', ',', ')' or '('"},
        FailureCase{"RowName", text_with(" L infeasible\n", " x infeasible 1\n"),
                    "ConstraintNameInvalid: constraint name invalid: constraint names cannot start with one of "
                    "'inf, nan', is infeasible"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace ov::mps
