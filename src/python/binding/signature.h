// Text signatures read at compile time. A member is declared with the text
// signature Python shows for it ("satisfies($self, other)",
// "PyBounds(lower=..., upper=...)"); the member's name, its parameter names
// and how many of them are required are taken from that one text, and the
// docstring ("...\n--\n\n") is made from it. Parameters starting with `$`
// (`$self`, `$cls`) are the receiver and bind nothing; a parameter with a
// default (`name=...`) is optional, and the optional ones come last. Bare `*`,
// `/`, `*args` and `**kwargs` are refused: the binder knows only positional-or-
// keyword parameters.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace ov::py {

// A string literal usable as a template argument.
template <std::size_t N>
struct Sig {
  char text[N]{};
  constexpr Sig(const char (&s)[N]) {
    for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
  }
  constexpr std::string_view view() const { return std::string_view(text, N - 1); }
};

namespace sig_detail {

constexpr std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// `s.find(c)` by index: g++ 12 under -fsanitize=undefined cannot evaluate the
// library's null test of the found pointer at compile time when the text is a
// template argument, and every text here is one.
constexpr std::size_t find_char(std::string_view s, char c) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == c) return i;
  }
  return std::string_view::npos;
}

// The text before '(' (the whole text when there is none).
constexpr std::string_view name_of(std::string_view s) {
  std::size_t open = find_char(s, '(');
  return open == std::string_view::npos ? s : s.substr(0, open);
}

// The text between the first '(' and the last ')'; empty when there is none.
constexpr std::string_view inner_of(std::string_view s) {
  std::size_t open = find_char(s, '(');
  std::size_t close = s.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return {};
  return s.substr(open + 1, close - open - 1);
}

// Calls `f(param)` for each comma-separated parameter at bracket depth 0,
// receivers (`$...`) skipped.
template <class F>
constexpr void for_each_param(std::string_view s, F&& f) {
  std::string_view inner = inner_of(s);
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= inner.size(); ++i) {
    char c = i < inner.size() ? inner[i] : ',';
    if (c == '(' || c == '[' || c == '{') ++depth;
    if (c == ')' || c == ']' || c == '}') --depth;
    if (c == ',' && depth == 0) {
      std::string_view p = trim(inner.substr(start, i - start));
      start = i + 1;
      if (p.empty() || p.front() == '$') continue;
      f(p);
    }
  }
}

constexpr std::string_view param_name(std::string_view p) {
  std::size_t eq = find_char(p, '=');
  return trim(eq == std::string_view::npos ? p : p.substr(0, eq));
}

struct Shape {
  std::size_t count = 0;
  std::size_t required = 0;
  std::size_t name_chars = 0;  // the names with their terminators
  bool well_formed = true;     // no `*`, `/`, and the optional ones last
};

constexpr Shape shape_of(std::string_view s) {
  Shape out;
  bool seen_optional = false;
  for_each_param(s, [&](std::string_view p) {
    std::string_view name = param_name(p);
    if (name.empty() || name.front() == '*' || name.front() == '/') out.well_formed = false;
    bool optional = find_char(p, '=') != std::string_view::npos;
    if (optional) {
      seen_optional = true;
    } else {
      if (seen_optional) out.well_formed = false;
      ++out.required;
    }
    ++out.count;
    out.name_chars += name.size() + 1;
  });
  return out;
}

}  // namespace sig_detail

template <Sig S>
inline constexpr sig_detail::Shape kSigShape = sig_detail::shape_of(S.view());

// The member's name, terminated.
template <Sig S>
inline constexpr auto kSigName = [] {
  constexpr std::string_view name = sig_detail::name_of(S.view());
  std::array<char, name.size() + 1> out{};
  for (std::size_t i = 0; i < name.size(); ++i) out[i] = name[i];
  return out;
}();

// The docstring CPython reads a text signature from.
template <Sig S>
inline constexpr auto kSigDoc = [] {
  constexpr std::string_view text = S.view();
  constexpr std::string_view tail = "\n--\n\n";
  std::array<char, text.size() + tail.size() + 1> out{};
  for (std::size_t i = 0; i < text.size(); ++i) out[i] = text[i];
  for (std::size_t i = 0; i < tail.size(); ++i) out[text.size() + i] = tail[i];
  return out;
}();

// The parameter names one after another, each terminated.
template <Sig S>
inline constexpr auto kSigNameChars = [] {
  std::array<char, kSigShape<S>.name_chars + 1> out{};
  std::size_t at = 0;
  sig_detail::for_each_param(S.view(), [&](std::string_view p) {
    std::string_view name = sig_detail::param_name(p);
    for (char c : name) out[at++] = c;
    out[at++] = '\0';
  });
  return out;
}();

template <Sig S>
inline constexpr auto kSigNames = [] {
  std::array<const char*, kSigShape<S>.count> out{};
  std::size_t at = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = kSigNameChars<S>.data() + at;
    while (kSigNameChars<S>[at] != '\0') ++at;
    ++at;
  }
  return out;
}();

}  // namespace ov::py
