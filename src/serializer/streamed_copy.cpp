// The compiled part of the streamed copy: the stream's bytes, one field's
// key and value by the wire reader's rules, and the records held apart.
#include "serializer/streamed_copy.h"

#include "error/internal_failure.h"

namespace ov {

std::uint64_t StreamBytes::take(std::uint64_t n, std::string* out) {
  std::uint64_t done = 0;
  while (done < n) {
    if (pos_ == piece_.size() && !fill()) break;
    const std::size_t run = static_cast<std::size_t>(std::min<std::uint64_t>(n - done, piece_.size() - pos_));
    if (out != nullptr) out->append(piece_.data() + pos_, run);
    pos_ += run;
    done += run;
  }
  offset_ += done;
  return done;
}

bool StreamBytes::fill() {
  piece_ = z_.next();
  pos_ = 0;
  return !piece_.empty();
}

const HeldRecord* StreamedCopy::find(std::string_view stored) const {
  const auto base = reinterpret_cast<std::uintptr_t>(message.data());
  const auto here = reinterpret_cast<std::uintptr_t>(stored.data());
  if (here < base || here > base + message.size()) return nullptr;
  const auto found = std::lower_bound(held.begin(), held.end(), here - base,
                                      [](const HeldRecord& r, std::size_t at) { return r.at < at; });
  if (found == held.end() || found->at != here - base || stored.size() != std::min(found->size, kKept)) {
    return nullptr;
  }
  return &*found;
}

namespace streamed_detail {

bool Scope::varint(std::string& raw, std::uint64_t& value) {
  raw.clear();
  return wire::read_varint_bytes(
      [&](std::uint8_t& b) {
        if (left == 0) return false;
        const int got = in.get();
        if (got < 0) return false;
        --left;
        b = static_cast<std::uint8_t>(got);
        raw.push_back(static_cast<char>(b));
        return true;
      },
      value);
}

bool Scope::copy(std::uint64_t n) {
  if (n > left) {
    copy_rest();
    return false;
  }
  const std::uint64_t got = in.take(n, &out);
  left -= got;
  return got == n;
}

bool Scope::skip(std::uint64_t n) {
  const std::uint64_t got = in.take(n, nullptr);
  left -= got;
  return got == n;
}

namespace {

Head done(Step step) { return {step, false, {}, 0}; }

// Copies the rest of the scope as it stands.
Head copied_rest(Scope& s) {
  s.copy_rest();
  return done(Step::Copied);
}

}  // namespace

Head copy_head(Scope& s, std::string& raw) {
  if (s.left == 0) return done(Step::Ended);
  std::uint64_t raw_key = 0;
  const bool ok = s.varint(raw, raw_key);
  // Nothing read: the stream has ended (the whole message's end, or inside
  // a record, which the caller sees by what is left of its scope).
  if (!ok && raw.empty()) return done(Step::Ended);
  s.out += raw;
  wire::Key key{};
  if (!ok || !wire::key_from(raw_key, key)) return copied_rest(s);
  // Groups are left to the reader.
  const wire::ValueExtent extent = wire::value_extent(key.wire);
  switch (extent.kind) {
    case wire::Extent::Fixed: return done(s.copy(extent.bytes) ? Step::Next : Step::Copied);
    case wire::Extent::Group:
    case wire::Extent::GroupEnd: return copied_rest(s);
    case wire::Extent::Varint:
    case wire::Extent::Delimited: break;
  }
  std::uint64_t value = 0;
  const bool read = s.varint(raw, value);
  if (!read || extent.kind == wire::Extent::Varint) {
    s.out += raw;
    return read ? done(Step::Next) : copied_rest(s);
  }
  if (value > s.left) {
    // The reader refuses the length before it reads a byte of the record:
    // the length with no more bytes after it than are left gets the same.
    s.out += raw;
    s.copy(std::min(s.left, kKept));
    s.skip(s.left);
    return done(Step::Copied);
  }
  return {Step::Next, true, key, value};
}

namespace {

// Appends a record's new length in as many bytes as the stream gave its old
// one (`raw`, a varint the reader takes): the copy of a record is never
// longer than the record, so it fits, and every byte after the length stands
// where it stood. A shorter length would leave fewer bytes after a read
// that looks past its run than the message has there.
void append_length(std::string& out, const std::string& raw, std::uint64_t length) {
  for (std::size_t i = 1; i < raw.size(); ++i) {
    out.push_back(static_cast<char>((length & 0x7F) | 0x80));
    length >>= 7;
  }
  if (length >= 0x80) fail("a record's copy is longer than the record");
  out.push_back(static_cast<char>(length));
}

}  // namespace

bool hold_apart(Scope& s, const std::string& length_raw, std::uint64_t length, std::vector<HeldRecord>& held) {
  const std::uint64_t kept = std::min(length, kKept);
  append_length(s.out, length_raw, kept);
  held.push_back({s.in.offset(), length, s.out.size()});
  return s.copy(kept) && s.skip(length - kept);
}

void append_walked(Scope& s, const std::string& length_raw, const std::string& record,
                   std::vector<HeldRecord>& inner, std::vector<HeldRecord>& held) {
  append_length(s.out, length_raw, record.size());
  for (HeldRecord& r : inner) {
    r.at += s.out.size();
    held.push_back(r);
  }
  s.out += record;
}

}  // namespace streamed_detail
}  // namespace ov
