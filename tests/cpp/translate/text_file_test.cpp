// File input and output: whole reads, UTF-8 checks, create-or-truncate
// writes, and the operating system's texts for a missing directory and a
// directory given as the path.
#include "translate/model/text_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "error/error.h"
#include "translate_test_util.h"

namespace ov::translate {
namespace {

namespace fs = std::filesystem;

using testing_translate::TempDir;

TEST(TextFile, WriteThenReadBack) {
  TempDir dir;
  const std::string file = (dir.path / "out.lp").string();
  std::string big(20000, 'a');
  big += "\xC3\xA9 end";
  ASSERT_TRUE(write_text_file(big, file).ok());
  auto back = read_text_file(file);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, big);
  // Truncates a longer file.
  ASSERT_TRUE(write_text_file("short", file).ok());
  EXPECT_EQ(*read_text_file(file), "short");
}

TEST(TextFile, Failures) {
  TempDir dir;
  const std::string missing = (dir.path / "no" / "x.lp").string();
  const std::string directory = dir.path.string();
  auto r1 = read_text_file(missing);
  ASSERT_FALSE(r1.ok());
  EXPECT_EQ(r1.error().kind(), ErrorKind::Compression);
  EXPECT_EQ(r1.error().message(), "compression failed: No such file or directory (os error 2)");
  auto r2 = read_text_file(directory);
  ASSERT_FALSE(r2.ok());
  EXPECT_EQ(r2.error().message(), "compression failed: Is a directory (os error 21)");
  auto w1 = write_text_file("x", missing);
  ASSERT_FALSE(w1.ok());
  EXPECT_EQ(w1.error().kind(), ErrorKind::Translation);
  EXPECT_EQ(w1.error().message(), "translation error: No such file or directory (os error 2)");
  auto w2 = write_text_file("x", directory);
  ASSERT_FALSE(w2.ok());
  EXPECT_EQ(w2.error().message(), "translation error: Is a directory (os error 21)");
  auto w3 = write_text_file("x", std::string("a\0b", 3));
  ASSERT_FALSE(w3.ok());
  EXPECT_EQ(w3.error().message(), "translation error: file name contained an unexpected NUL byte");

  const std::string bad = (dir.path / "bad.lp").string();
  { std::ofstream(bad) << "ok \xFF\xFE"; }
  auto r3 = read_text_file(bad);
  ASSERT_FALSE(r3.ok());
  EXPECT_EQ(r3.error().message(), "compression failed: stream did not contain valid UTF-8");
}

// Pieces of whole lines: together the file, each but the last ending in a
// line feed, whatever the read calls return and however long a line is.
TEST(TextFile, PiecesOfWholeLines) {
  TempDir dir;
  std::string many;
  for (int i = 0; many.size() < (3u << 20); ++i) many += "line " + std::to_string(i) + (i % 3 ? "\n" : "\r\n");
  const std::string contents[] = {
      "", "a\n", "a\nb", "\n\n", many, many + "no end", std::string(5u << 19, 'x') + "\nafter\n" + many,
  };
  const std::string file = (dir.path / "pieces.txt").string();
  for (const std::string& content : contents) {
    ASSERT_TRUE(write_text_file(content, file).ok());
    std::string joined;
    std::size_t pieces = 0;
    bool whole_lines = true;
    std::size_t last = 0;
    ASSERT_TRUE(read_text_file_pieces(file, [&](std::string_view piece) {
                  if (pieces > 0 && joined.back() != '\n') whole_lines = false;
                  joined += piece;
                  last = piece.size();
                  ++pieces;
                }).ok());
    EXPECT_EQ(joined, content);
    EXPECT_TRUE(whole_lines);
    if (pieces > 0) {
      EXPECT_NE(last, 0u) << "no empty piece";
    }
    if (content.size() > (2u << 20)) {
      EXPECT_GT(pieces, 1u) << "never held whole";
    }
    if (content.empty()) {
      EXPECT_EQ(pieces, 0u);
    }
  }
}

// The same refusals as a whole read; a byte that is not UTF-8 is found
// however late in the file it comes.
TEST(TextFile, PiecesFailAsAWholeRead) {
  TempDir dir;
  const std::string late = (dir.path / "late.txt").string();
  ASSERT_TRUE(write_text_file(std::string(3u << 20, 'a') + "\n\xFF\n", late).ok());
  for (const std::string& path : {late, (dir.path / "none").string(), dir.path.string(), std::string("/dev/zero"),
                                  std::string("a\0b", 3)}) {
    auto whole = read_text_file(path);
    ASSERT_FALSE(whole.ok()) << path;
    const Status pieces = read_text_file_pieces(path, [](std::string_view) {});
    ASSERT_FALSE(pieces.ok()) << path;
    EXPECT_EQ(pieces.error().kind(), whole.error().kind());
    EXPECT_EQ(pieces.error().message(), whole.error().message());
    // The same when the path was looked at before, and that look is handed over.
    const PathEntry entry = look_up_path(path);
    const Status looked = read_text_file_pieces(path, [](std::string_view) {}, &entry);
    ASSERT_FALSE(looked.ok()) << path;
    EXPECT_EQ(looked.error().message(), whole.error().message());
  }
}

// A file opened once is read again from any line's start, as its text from
// there, with no second open: a reader quoting an unfinished text reads the
// file it has already read, even once its path names another file.
TEST(TextFile, ReadAgainFromALineStart) {
  TempDir dir;
  const std::string path = (dir.path / "again.txt").string();
  std::string content;
  for (int i = 0; content.size() < (1u << 20); ++i) content += "line " + std::to_string(i) + "\n";
  ASSERT_TRUE(write_text_file(content, path).ok());
  const PathEntry entry = look_up_path(path);
  ASSERT_EQ(entry.error, 0);
  Result<TextFilePieces> file = TextFilePieces::open(path, &entry);
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(file->size(), content.size());
  ASSERT_TRUE(write_text_file("replaced\n", (dir.path / "other.txt").string()).ok());
  fs::rename(dir.path / "other.txt", path);
  for (const std::size_t offset : {std::size_t{0}, content.find("line 7\n"), content.rfind("line "), content.size()}) {
    std::string joined;
    ASSERT_TRUE(file->read(offset, [&](std::string_view piece) { joined += piece; }).ok());
    EXPECT_EQ(joined, content.substr(offset)) << offset;
  }
}

TEST(TextFile, Utf8Check) {
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_TRUE(is_valid_utf8("plain \xE2\x82\xAC \xF0\x9F\x98\x80"));
  EXPECT_FALSE(is_valid_utf8("\xC3"));          // truncated
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // surrogate
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));      // overlong
  // Long ASCII runs are skipped in blocks: a character or a stray byte is
  // seen wherever it lies in them.
  for (std::size_t at = 0; at < 80; ++at) {
    std::string text(80, 'a');
    text.replace(at, 1, "\xC3\xA9");
    EXPECT_TRUE(is_valid_utf8(text)) << at;
    text[at] = '\xFF';
    EXPECT_FALSE(is_valid_utf8(text)) << at;
  }
}

}  // namespace
}  // namespace ov::translate
