// Plain POSIX descriptors: one buffer, no stream state, and errno texts in
// the same form every other I/O error of the system uses.
#include "translate/model/text_file.h"
#include "translate/model/text_reader.h"
#include "core/util/prefault.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ov::translate {

namespace {

// Not tuned: no benchmark reads a file whole.
constexpr std::size_t kReadChunk = 8192;

// Closes the descriptor when the scope ends.
struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

// Refuses every kind of entry but a regular file. A directory fails as its
// read would, with the system's text for EISDIR.
Status refuse_special(mode_t mode) {
  if (S_ISREG(mode)) return ok_status();
  if (S_ISDIR(mode)) return error_from_os_error(EISDIR);
  const char* kind = S_ISCHR(mode)    ? "a character device"
                     : S_ISBLK(mode)  ? "a block device"
                     : S_ISFIFO(mode) ? "a FIFO"
                     : S_ISSOCK(mode) ? "a socket"
                                      : "an entry of unknown kind";
  return error_from_io(std::string("not a regular file: the path names ") + kind);
}

// Opens a path for reading, refusing every entry but a regular file: only a
// regular file has an end to read to (a device such as /dev/zero never ends,
// and a FIFO without a writer would block the open). The entry is looked at
// before it is opened (opening a device may act on it), and opened without
// blocking, then looked at again in case it was replaced.
// `entry`, when given, is that first look, taken already; `size`, when
// given, is set to the size of the file opened.
Result<int> open_regular_file(const std::string& path, const PathEntry* entry = nullptr,
                              std::size_t* size = nullptr) {
  if (path.find('\0') != std::string::npos) {
    return error_from_io("file name contained an unexpected NUL byte");
  }
  const PathEntry looked = entry != nullptr ? *entry : look_up_path(path);
  if (looked.error != 0) return error_from_os_error(looked.error);
  OV_CHECK(refuse_special(static_cast<mode_t>(looked.mode)));
  struct stat st;
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return error_from_os_error(errno);
  FdCloser closer{fd};
  if (::fstat(fd, &st) != 0) return error_from_os_error(errno);
  OV_CHECK(refuse_special(st.st_mode));
  if (size != nullptr) *size = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
  closer.fd = -1;
  return fd;
}

}  // namespace

Result<std::size_t> read_all_text(int fd, std::string& text) {
  // A regular file's size is known: room for all of it (and the read that
  // finds its end) at once, so the text is never copied while it grows.
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    text.reserve(text.size() + static_cast<std::size_t>(st.st_size) + kReadChunk);
  }
  std::size_t total = 0;
  for (;;) {
    const std::size_t at = text.size();
    // Read into whatever room there is, at least one chunk.
    const std::size_t room = std::max(kReadChunk, text.capacity() - at);
    text.resize(at + room);
    const ssize_t got = ::read(fd, text.data() + at, room);
    if (got < 0) {
      const int code = errno;
      text.resize(at);
      if (code == EINTR) continue;
      return error_from_os_error(code);
    }
    text.resize(at + static_cast<std::size_t>(got));
    if (got == 0) return total;
    total += static_cast<std::size_t>(got);
  }
}

bool is_valid_utf8(std::string_view text) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto n = static_cast<std::int64_t>(text.size());
  std::int64_t i = 0;
  while (i < n) {
    if (s[i] < 0x80) {
      // Texts are mostly ASCII: skip 32 bytes at a time (where SSE2 is
      // available), then eight, while none has its high bit set.
      ++i;
#if defined(__SSE2__)
      while (n - i >= 32) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 16));
        if (_mm_movemask_epi8(_mm_or_si128(a, b)) != 0) break;
        i += 32;
      }
#endif
      while (n - i >= 8) {
        std::uint64_t word;
        std::memcpy(&word, s + i, 8);
        if ((word & 0x8080808080808080ull) != 0) break;
        i += 8;
      }
      continue;
    }
    // ICU's macro takes 32-bit lengths; decode from a window of at most four bytes.
    const auto window = static_cast<std::int32_t>(n - i < 4 ? n - i : 4);
    std::int32_t j = 0;
    UChar32 c;
    U8_NEXT(s + i, j, window, c);
    if (c < 0) return false;
    i += j;
  }
  return true;
}

Result<std::string> read_text_file(const std::string& path) {
  OV_TRY(const int fd, open_regular_file(path));
  FdCloser closer{fd};
  std::string text;
  OV_CHECK(read_all_text(fd, text));
  if (!is_valid_utf8(text)) return error_from_io("stream did not contain valid UTF-8");
  return text;
}

PathEntry look_up_path(const std::string& path) {
  PathEntry entry;
  if (path.find('\0') != std::string::npos) {
    entry.error = EINVAL;
    return entry;
  }
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    entry.error = errno;
    return entry;
  }
  entry.mode = static_cast<unsigned>(st.st_mode);
  return entry;
}

Result<TextFilePieces> TextFilePieces::open(const std::string& path, const PathEntry* entry) {
  std::size_t size = 0;
  OV_TRY(const int fd, open_regular_file(path, entry, &size));
  return TextFilePieces(fd, size);
}

TextFilePieces::~TextFilePieces() {
  if (fd_ >= 0) ::close(fd_);
}

Status TextFilePieces::read(std::size_t offset, const std::function<void(std::string_view)>& take) const {
  if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return error_from_os_error(errno);
  const int fd = fd_;
  // Pieces of a quarter MiB: large enough that the calls cost nothing, small
  // enough to stay in cache between the read, the check and the reader. A
  // line longer than that makes the buffer grow until it holds it; grown by
  // `realloc`, a large buffer keeps its pages where they are instead of
  // being copied into fresh ones. The buffer is not cleared first: only
  // what a read put there is looked at.
  std::size_t capacity = kTextPieceBytes;
  std::unique_ptr<char, decltype(&std::free)> buffer(static_cast<char*>(std::malloc(capacity)), &std::free);
  if (!buffer) throw std::bad_alloc();
  std::size_t filled = 0;
  // What is left of the file to read, as its size says when it is opened:
  // the room a read is about to fill is mapped in one step, never more
  // of it than the file has left. Only a hint if the file changes.
  std::size_t unread = size_ - std::min(size_, offset);
  const auto resize = [&](std::size_t bytes) {
    char* moved = static_cast<char*>(std::realloc(buffer.get(), bytes));
    if (moved == nullptr) throw std::bad_alloc();
    (void)buffer.release();
    buffer.reset(moved);
    capacity = bytes;
  };
  for (;;) {
    if (filled == capacity) resize(capacity * 2);
    if (capacity > kTextPieceBytes && filled < kTextPieceBytes) {
      // A long line has been handed over: back to pieces of the usual size,
      // the large buffer given back.
      resize(kTextPieceBytes);
    }
    prefault_for_writing(buffer.get() + filled, std::min(capacity - filled, unread));
    const ssize_t got = ::read(fd, buffer.get() + filled, capacity - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      return error_from_os_error(errno);
    }
    unread -= std::min(unread, static_cast<std::size_t>(got));
    if (got == 0) {
      if (filled == 0) return ok_status();
      const std::string_view last(buffer.get(), filled);
      if (!is_valid_utf8(last)) return error_from_io("stream did not contain valid UTF-8");
      take(last);
      return ok_status();
    }
    // What was there before holds no line feed, so only the new bytes are searched.
    const void* nl = ::memrchr(buffer.get() + filled, '\n', static_cast<std::size_t>(got));
    filled += static_cast<std::size_t>(got);
    if (nl == nullptr) continue;
    const std::size_t whole = static_cast<std::size_t>(static_cast<const char*>(nl) - buffer.get()) + 1;
    const std::string_view piece(buffer.get(), whole);
    // A line feed never ends a multi-byte sequence, so no character is split.
    if (!is_valid_utf8(piece)) return error_from_io("stream did not contain valid UTF-8");
    take(piece);
    std::memmove(buffer.get(), buffer.get() + whole, filled - whole);
    filled -= whole;
  }
}

Status read_text_file_pieces(const std::string& path, const std::function<void(std::string_view)>& take,
                             const PathEntry* entry) {
  OV_TRY(const TextFilePieces file, TextFilePieces::open(path, entry));
  return file.read(0, take);
}

Status write_text_file(std::string_view text, const std::string& path) {
  if (path.find('\0') != std::string::npos) {
    return translation_error("file name contained an unexpected NUL byte");
  }
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return translation_error(os_error_text(errno));
  FdCloser closer{fd};
  while (!text.empty()) {
    const ssize_t put = ::write(fd, text.data(), text.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return translation_error(os_error_text(errno));
    }
    if (put == 0) return translation_error("failed to write whole buffer");
    text.remove_prefix(static_cast<std::size_t>(put));
  }
  return ok_status();
}

}  // namespace ov::translate
