// The LP reader fed in pieces of whole lines, as it reads a file: every text
// gives the same model, or fails with the same error, as read whole, however
// the pieces fall; a fault in a section still waits for the section's end,
// so an unfinished text is refused for its rest, quoted whole; and a file
// read in pieces agrees with its text read whole.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "error/error.h"
#include "translate/model/lp/parsed_lp.h"
#include "translate/model/text_file.h"
#include "translate_test_util.h"

namespace ov::lp {
namespace {

namespace fs = std::filesystem;
using testing_translate::TempDir;

// The outcome of a reading as text: the model written back as LP, or the error.
std::string outcome(const Result<Model>& read) {
  if (!read.ok()) return "error: " + read.error().message();
  Result<std::string> text = render_model(*read);
  return text.ok() ? "model:\n" + *text : "unwritable: " + text.error().message();
}

Result<Model> read_in_pieces(std::string_view text, std::size_t piece_bytes, Origin origin = Origin::File) {
  OV_TRY(ParsedLp parsed, parse_in_pieces(text, piece_bytes, origin));
  return build_model(std::move(parsed));
}

// Texts where the pieces' ends matter: constraints over several lines, an
// unfinished constraint joining the section's last line at a header, faults
// followed by more lines, unfinished texts, comments and blank lines.
const char* const kTexts[] = {
    "Minimize\n obj: 2 x\n + 3 y\n - z\nSubject To\n c1: x + y <= 4\n c2: x\n - y\n >= -1\n 3 z = 2\n"
    "Bounds\n x <= 10\n -1 <= y <= 1\n z free\nGenerals\n x\n y\nBinaries\n w\nEnd\n",
    "Subject To\n c1: x +\n y <= 1\n c2: x\nEnd",
    "Subject To\n c1: x\n + y\nBounds\n x <= 1\nEnd",
    "Subject To\n c1: x <= abc\n c2: y <= 1\nBounds\n x >= q\nEnd",
    "Subject To\n c1: x <= 1\n c1: y <= 2\n c3: z <= abc\nEnd",
    "Subject To\n c1: x <= abc\n c2: y <= 1",
    "Subject To\n c1: x <= 1\n\n \\ a comment\n c2: y <=\n 2 \\ a tail\n c3: z",
    "Bounds\n x >= abc\n y free\n",
    "Bounds\n x <= 1\n y free\nGenerals\n x y\n z",
    "Minimize\n x\n + y\n",
    "\\ Problem name: p\nMaximize\n x\r\nSubject To\r\n c: x <= 1\r\nEnd\r\n",
    "text before any header\nMinimize\n x\nEnd\ntext after the end\n",
    "no header at all\nsecond line",
    "Minimize\n x\nSOS\n s1: x:1\nEnd",
};

class LpPieces : public ::testing::TestWithParam<const char*> {};

TEST_P(LpPieces, SameOutcomeWhateverThePieces) {
  const std::string_view text = GetParam();
  for (Origin origin : {Origin::File, Origin::Str}) {
    const std::string whole = outcome(read_in_pieces(text, text.size() + 1, origin));
    EXPECT_EQ(outcome(read_model(text, origin)), whole);
    for (std::size_t bytes : {1, 2, 7, 16, 40}) {
      EXPECT_EQ(outcome(read_in_pieces(text, bytes, origin)), whole) << "pieces of " << bytes << " bytes";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, LpPieces, ::testing::ValuesIn(kTexts));

// A byte order mark at the very start of a text is skipped, whole or in
// pieces, from a str or a file: the text reads as it does without the mark,
// a problem name on its first line, a blank or comment line before the
// first header, and what an error quotes of the text included.
TEST(LpPieces, ByteOrderMarkAtTheStartIsSkipped) {
  const std::string mark = "\xEF\xBB\xBF";
  const std::string texts[] = {kTexts[0], "\n" + std::string(kTexts[0]), "\\ a comment\n" + std::string(kTexts[0]),
                               kTexts[10], kTexts[5], kTexts[11], kTexts[12], "Minimize\n x\nEnd", ""};
  TempDir dir;
  const std::string path = (dir.path / "marked.lp").string();
  for (const std::string& text : texts) {
    const std::string marked = mark + text;
    for (Origin origin : {Origin::File, Origin::Str}) {
      const std::string want = outcome(read_model(text, origin));
      EXPECT_EQ(outcome(read_model(marked, origin)), want) << text;
      for (std::size_t bytes : {1, 7, 40}) {
        EXPECT_EQ(outcome(read_in_pieces(marked, bytes, origin)), want) << text << "\npieces of " << bytes << " bytes";
      }
    }
    ASSERT_TRUE(translate::write_text_file(marked, path).ok());
    EXPECT_EQ(outcome(read_model_file(path)), outcome(read_model(text))) << text;
  }
}

TEST(LpPieces, FaultsWaitForTheSectionsEnd) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      // The first fault of the section, reported at its header.
      {"Subject To\n c1: x <= abc\n c2: y <= 1\nBounds\n x >= q\nEnd",
       "translation error: Invalid RHS value ' abc' for constraint 'c1: x <= abc'"},
      // The unfinished constraint joined the last line before the header.
      {"Subject To\n c1: x +\n y <= 1\n c2: x\nEnd",
       "translation error: Invalid RHS value ' 1  c2: x' for constraint 'c1: x + y <= 1  c2: x'"},
      // Without a header after it, the section is rest, quoted as read.
      {"Subject To\n c1: x <= abc\n c2: y <= 1",
       "translation error: unexpected rest in LP file: \n c1: x <= abc\n c2: y <= 1"},
      {"Subject To\n c1: x <= 1\n\n \\ a comment\n c2: y <=\n 2 \\ a tail\n c3: z",
       "translation error: unexpected rest in LP file: \n c1: x <= 1\n c2: y <=  2 c3: z"},
      {"Bounds\n x >= abc\n y free\n", "translation error: unexpected rest in LP file: \nx >= abc\ny free"},
      {"Bounds\n x <= 1\n y free\nGenerals\n x y\n z", "translation error: unexpected rest in LP file:  x y z"},
  };
  for (const Case& c : cases) {
    for (std::size_t bytes : {std::string_view(c.text).size(), std::size_t{1}, std::size_t{9}}) {
      auto m = read_in_pieces(c.text, bytes);
      ASSERT_FALSE(m.ok()) << c.text;
      EXPECT_EQ(m.error().message(), c.message) << c.text << "\npieces of " << bytes << " bytes";
    }
  }
}

TEST(LpPieces, FileReadAsItsText) {
  TempDir dir;
  const std::string path = (dir.path / "m.lp").string();
  // Texts larger than a piece of the file, so that the reading crosses
  // pieces, and an unfinished one whose rest is read from the file again.
  std::string big = "Minimize\n obj: x0\nSubject To\n";
  for (int i = 0; i < 30000; ++i) big += " c" + std::to_string(i) + ": x" + std::to_string(i % 97) + " +\n y <= 1\n";
  std::string unfinished = big;
  big += "Bounds\n y free\nEnd\n";
  unfinished += " last: x0\n + y\n";
  // Text without any header is refused, quoted from its start; an empty
  // file, or one of comments only, reads as the empty model.
  std::string headless;
  for (int i = 0; i < 30000; ++i) headless += "ROWS " + std::to_string(i) + "\n";
  for (const std::string& text : {big, unfinished, std::string(kTexts[0]), std::string(kTexts[5]), headless,
                                  std::string(), std::string("\\ a comment\n\n")}) {
    ASSERT_TRUE(translate::write_text_file(text, path).ok());
    EXPECT_EQ(outcome(read_model_file(path)), outcome(read_model(text)));
  }
  EXPECT_TRUE(read_model_file(path).ok());  // the comments only
  EXPECT_TRUE(outcome(read_model(headless))
                  .starts_with("error: translation error: the file is not LP text (it has no section header): 'ROWS 0\nROWS"));
  ASSERT_TRUE(translate::write_text_file(unfinished, path).ok());
  const std::string rest = outcome(read_model_file(path));
  EXPECT_TRUE(rest.starts_with("error: translation error: unexpected rest in LP file: ")) << rest.substr(0, 80);
  // A file the system sizes as empty may still hold text.
  const std::string status = outcome(read_model_file("/proc/self/status"));
  EXPECT_TRUE(status.starts_with("error: translation error: the file is not LP text (it has no section header): 'Name:"))
      << status;

  // A byte that is not UTF-8 anywhere in the file is the reason given, even
  // after a fault or after the end.
  for (const char* text : {"Subject To\n c: x <= abc\nEnd\n\xFF\n", "Minimize\n x\nEnd\n\xC3("}) {
    ASSERT_TRUE(translate::write_text_file(text, path).ok());
    auto m = read_model_file(path);
    ASSERT_FALSE(m.ok());
    EXPECT_EQ(m.error().kind(), ErrorKind::Compression);
    EXPECT_EQ(m.error().message(), "compression failed: stream did not contain valid UTF-8");
  }
  auto missing = read_model_file((dir.path / "missing.lp").string());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "compression failed: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace ov::lp
