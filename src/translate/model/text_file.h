// File input and output of the text translators. Input is read whole and must
// be UTF-8; output is written only once the whole text exists, into a file
// created (mode 0666 before the umask) or truncated. Failures carry the
// operating system's text, "{description} (os error {number})": reading
// fails with `Compression`, writing with `Translation`.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "error/result.h"

namespace ov::translate {

// Appends everything readable from the open descriptor `fd` to `text`, in
// reads of at least 8192 bytes (a regular file's whole size at once),
// retrying interrupted ones; gives the number of bytes appended. An I/O
// failure is `Compression` with the system's text; bytes already appended stay.
Result<std::size_t> read_all_text(int fd, std::string& text);

// The whole file at `path` as UTF-8 text. Only a regular file is read; a
// directory fails as reading it would (os error 21), any other kind of entry
// (device, FIFO, socket) with "not a regular file: the path names {kind}",
// before it could block or run without end. The file is opened read-only and
// closed on every path. Failures are `Compression`: the open or read error,
// or "stream did not contain valid UTF-8".
Result<std::string> read_text_file(const std::string& path);

// What one look at a path found: the kind of the entry it names, or the
// system's error number for the look (`error` not 0).
struct PathEntry {
  int error = 0;
  unsigned mode = 0;  // the `st_mode` of the entry
};

// Looks at `path` once (following links). A path holding a NUL byte names
// no entry and is not looked up: it is refused when opened.
PathEntry look_up_path(const std::string& path);

// A text file opened once, with the checks and failures of `read_text_file`,
// and read in pieces of whole lines (each ending in a line feed, but the
// file's last), in order, each checked as UTF-8 before it is handed over;
// the file is never held whole. A piece is valid only during its call. A
// failure ends a reading; pieces already taken stay taken.
class TextFilePieces {
 public:
  // `entry`, when given, is what `look_up_path` found for `path`: the path
  // is then not looked at again before it is opened.
  static Result<TextFilePieces> open(const std::string& path, const PathEntry* entry = nullptr);
  TextFilePieces(TextFilePieces&& other) noexcept : fd_(other.fd_), size_(other.size_) { other.fd_ = -1; }
  TextFilePieces& operator=(TextFilePieces&&) = delete;
  TextFilePieces(const TextFilePieces&) = delete;
  ~TextFilePieces();

  // The file's size when it was opened.
  std::size_t size() const { return size_; }
  // The file from byte `offset` on (the start of a line), read again from
  // the descriptor opened: a second reading needs no second open.
  Status read(std::size_t offset, const std::function<void(std::string_view)>& take) const;

 private:
  TextFilePieces(int fd, std::size_t size) : fd_(fd), size_(size) {}
  int fd_;
  std::size_t size_;
};

// The file at `path` opened and read once as `TextFilePieces` reads it
// (`entry` as for `TextFilePieces::open`).
Status read_text_file_pieces(const std::string& path, const std::function<void(std::string_view)>& take,
                             const PathEntry* entry = nullptr);

// Creates or truncates the file at `path` and writes `text` whole. A path
// holding a NUL byte fails with "file name contained an unexpected NUL byte"
// before anything is opened; a write that makes no progress fails with
// "failed to write whole buffer". Failures are `Translation`.
Status write_text_file(std::string_view text, const std::string& path);

// Whether `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

}  // namespace ov::translate
